// What the bootloader tests share: a report that records what the user would see, a
// link that records what went on the wire, the simulated board on a real pty with the
// program's own port, and a scripted far end for exact bytes.
#pragma once

#include "app/session/CommPortLink.h"
#include "app/session/RunText.h"
#include "app/session/SessionView.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Protocol.h"
#include "serial/CommPort.h"
#include "support/Pty.h"

#include "Board.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boottest {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

class RecordingReport : public RunView {
public:
    enum class Kind { Append, Add, Clear, Status };
    struct Event {
        Kind kind;
        std::string text;
        bool operator==(const Event&) const = default;
    };

    void AppendMemoLine(const std::string& text) override { events.push_back({Kind::Append, text}); }
    void AddMemoLine(const std::string& text) override { events.push_back({Kind::Add, text}); }
    void ClearMemo() override { events.push_back({Kind::Clear, ""}); }
    void ShowStatus(const std::string& text) override { events.push_back({Kind::Status, text}); }

    // The text lines of the memo as they stand: what came after the last clear.
    std::vector<std::string> Memo() const {
        std::vector<std::string> lines;
        for (const Event& e : events) {
            if (e.kind == Kind::Clear) lines.clear();
            if (e.kind == Kind::Append || e.kind == Kind::Add) lines.push_back(e.text);
        }
        return lines;
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const Event& e : events)
            if (e.kind == Kind::Status) texts.push_back(e.text);
        return texts;
    }
    // Every line ever shown that begins "Transfer failed - ", cleared or not.
    std::vector<std::string> Failures() const {
        std::vector<std::string> lines;
        for (const Event& e : events)
            if (e.kind != Kind::Status && e.text.rfind("Transfer failed - ", 0) == 0) lines.push_back(e.text);
        return lines;
    }

    std::vector<Event> events;
};

// One framed command as the PC sent it.
struct Frame {
    int letter;
    int value;
    int last;
    bool operator==(const Frame&) const = default;
};

// Passes everything on and keeps a copy of what was written.
class RecordingLink : public ByteLink {
public:
    explicit RecordingLink(ByteLink& inner) : inner(inner) {}
    int ReadByte() override { return inner.ReadByte(); }
    bool WriteByte(int value) override {
        written.push_back(static_cast<unsigned char>(value));
        return inner.WriteByte(value);
    }
    bool SetBaudRate(int rate) override { return inner.SetBaudRate(rate); }
    bool PurgeReceive() override { return inner.PurgeReceive(); }
    bool IsOpen() const override { return inner.IsOpen(); }

    // The written bytes cut into frames: ESC, letter, value high and low, last, and
    // for 'P' and 'X' their data bytes, which are skipped ('X': `eraseBlock` bytes a
    // block and the CRC's 4).
    std::vector<Frame> Frames(std::size_t eraseBlock = 64) const {
        std::vector<Frame> frames;
        std::size_t i = 0;
        while (i + 5 <= written.size() && written[i] == Wire::Esc) {
            const Frame f{written[i + 1], written[i + 2] << 8 | written[i + 3], written[i + 4]};
            frames.push_back(f);
            const auto last = static_cast<std::size_t>(f.last);
            i += 5 + (f.letter == Wire::ProgramRow ? last : f.letter == Wire::WriteBlocks ? last * eraseBlock + 4 : 0);
        }
        return frames;
    }

    Bytes written;

private:
    ByteLink& inner;
};

inline TProcessorLayout LayoutOf(const sim::Processor& p) {
    TProcessorLayout layout;
    layout.WriteRowSize = p.writeRow;
    layout.EraseBlockSize = p.eraseBlock;
    layout.BootAreaSize = p.bootSize;
    layout.MemorySize = p.flashSize;
    return layout;
}

inline sim::BoardOptions QuietBoard(const std::string& processorLine = sim::DefaultProcessorLine) {
    sim::BoardOptions o;
    o.processor = *sim::ParseProcessorLine(processorLine);
    o.greetingWindow = 5000ms;
    o.textInterval = 60000ms;  // the firmware, should it run, stays quiet
    return o;
}

// An image as a fresh load leaves it (every cell 255), then `data` from `at` on.
inline THexImage ImageWith(std::int32_t at, const Bytes& data) {
    THexImage image;
    image.cells.fill(255);
    for (std::size_t i = 0; i < data.size(); ++i) image.cells[at + i] = data[i];
    if (!data.empty()) {
        image.LowestAddress = at;
        image.HighestAddress = at + static_cast<std::int32_t>(data.size()) - 1;
    }
    return image;
}

inline Bytes Pattern(std::size_t count, unsigned seed = 1) {
    Bytes b(count);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& x : b) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<unsigned char>(state >> 24);
    }
    return b;
}

// Up to `count` bytes from the port, each within its read time-out.
inline std::string ReadText(CommPort& port, std::size_t count) {
    std::string text;
    for (int tries = 0; text.size() < count && tries < 50; ++tries) {
        const int b = port.ReadByte();
        if (b >= 0) text += static_cast<char>(b);
    }
    return text;
}

// The board on a pty, the program's port on the other end, a recording link and
// report; the bootloader has been entered (greeting answered) when Enter returns.
class BoardLine {
public:
    // The port is set to its speed before the board powers up: a greeting sent while
    // the pty still runs at its own default speed would arrive garbled.
    explicit BoardLine(sim::BoardOptions options) : board(std::move(options)) {
        port.SetPortName(pty.SlavePath());
        opened = port.Open();
        board.Start(pty.Master());
    }
    ~BoardLine() { board.Stop(); }

    // True when the greeting came and the bootloader answered ESC with 'q'.
    bool Enter() {
        if (!opened || ReadText(port, 3) != "Ok\n") return false;
        port.WriteByte(Wire::Esc);
        return ReadText(port, 1) == "q";
    }

    // Whether the board answers a command at the port's present speed, so that both
    // ends run at the same one. It also orders the test after the board's own switch,
    // which follows the completion it sent at the old speed.
    bool SameSpeed() {
        RecordingReport quiet;
        ViewEvents words(quiet);
        Bootloader probe(portLink, words);
        return probe.Command(Wire::UpperAddress, 0, 0);
    }

    Pty pty;
    sim::Board board;
    CommPort port;
    CommPortLink portLink{port};
    RecordingLink link{portLink};
    RecordingReport report;
    ViewEvents events{report};
    Bootloader boot{link, events};

private:
    bool opened = false;
};

// A far end on the pty master that runs `respond` for every byte it receives, on
// its own thread, and keeps a copy of everything.
class ScriptedPeer {
public:
    using Respond = std::function<void(ScriptedPeer&, unsigned char)>;

    ScriptedPeer(int fd, Respond respond) : fd(fd), respond(std::move(respond)) {
        thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        stop = true;
        thread.join();
    }

    void Send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size() && !stop) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // What has arrived once `count` bytes are there (or after about 3 s), plus a short
    // pause for anything that should not have followed them.
    Bytes Received(std::size_t count = 0) {
        for (int i = 0; i < 300 && Copy().size() < count; ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(50ms);
        return Copy();
    }

private:
    Bytes Copy() {
        std::lock_guard lock(mutex);
        return got;
    }
    void Run() {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            unsigned char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard lock(mutex);
                    got.push_back(buffer[i]);
                }
                respond(*this, buffer[i]);
            }
        }
    }

    int fd;
    Respond respond;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    Bytes got;
    std::thread thread;
};

}  // namespace boottest
