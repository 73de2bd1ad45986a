#include "tools/flash/SecondSignal.h"
#include "tools/flash/System.h"

#include <atomic>
#include <cstring>

namespace {

// The second request's text for standard output, in two buffers: the one that a
// handler may read is never the one being written. A signal interrupts the one
// thread that writes them, so it sees a buffer whole or not at all.
struct SignalOutput {
    char text[32768];
    std::size_t size = 0;
};
SignalOutput signalOutputs[2];
std::atomic<int> shownOutput{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads it");

}  // namespace

bool SetSecondSignalOutput(const std::string& text) {
    const int next = shownOutput.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    SignalOutput& output = signalOutputs[next];
    if (text.size() > sizeof output.text) return false;
    std::memcpy(output.text, text.data(), text.size());
    output.size = text.size();
    shownOutput.store(next, std::memory_order_release);
    return true;
}

bool ShownSecondSignalOutput(const char*& text, std::size_t& size) {
    const int shown = shownOutput.load(std::memory_order_acquire);
    if (shown < 0) return false;
    text = signalOutputs[shown].text;
    size = signalOutputs[shown].size;
    return true;
}
