// Start-up to the first painted frame: starts a program on the X display in
// DISPLAY and measures from just before its exec to the moment that one of its
// top-level windows, mapped, shows more than one colour (something drawn, not a
// bare background). Prints the median and the range of RUNS starts, each program
// ended after its frame. Run it without a window manager, so that the windows are
// the root's own children and no manager's latency counts.
//
//   first_frame [--runs N] -- PROGRAM [ARGS...]
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Whether the window's pixels hold more than one value.
bool Painted(xcb_connection_t* x, xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr),
                                             &std::free);
    if (!geometry || geometry->width < 2 || geometry->height < 2) return false;
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(
            x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr),
        &std::free);
    if (!image) return false;
    const int length = xcb_get_image_data_length(image.get());
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    const int count = length / 4;
    for (int i = 1; i < count; ++i)
        if ((data[i] & 0xFFFFFF) != (data[0] & 0xFFFFFF)) return true;
    return false;
}

// Milliseconds from the exec to the first painted frame; negative when none came.
double OneStart(xcb_connection_t* x, xcb_window_t root, char** argv, int timeoutMs) {
    std::set<xcb_window_t> mapped;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    double result = -1;
    while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->event == root && !map->override_redirect) mapped.insert(map->window);
            } else if ((event->response_type & 0x7F) == XCB_UNMAP_NOTIFY) {
                mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            }
            std::free(event);
        }
        for (xcb_window_t window : mapped)
            if (Painted(x, window)) {
                result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        if (result >= 0) break;
        usleep(500);
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The unmaps of the ended program, so that the next start begins clean.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr), &std::free);
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) std::free(event);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--runs" && first + 1 < argc) runs = std::atoi(argv[++first]);
        else if (arg == "--") {
            ++first;
            break;
        } else {
            std::fprintf(stderr, "usage: first_frame [--runs N] -- PROGRAM [ARGS...]\n");
            return 2;
        }
    }
    if (first >= argc || runs < 1) {
        std::fprintf(stderr, "usage: first_frame [--runs N] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "first_frame: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = OneStart(x, root, argv + first, 10000);
        if (ms < 0) {
            std::fprintf(stderr, "first_frame: %s painted no window within 10 s\n", argv[first]);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times[times.size() / 2]
                                           : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("%.1f ms median of %d (%.1f to %.1f)\n", median, runs, times.front(), times.back());
    xcb_disconnect(x);
    return 0;
}
