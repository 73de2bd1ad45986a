#include "Board.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Line.h"
#include "Waves.h"
#include "serial/LineSpeeds_posix.h"

namespace sim {
namespace {

constexpr std::uint8_t Esc = 27;
constexpr int BurstLines = 200;
// A byte the reader does not take within this time is lost, as on a line
// nobody listens to; it keeps the board from stalling on an unread pty.
constexpr int WriteGiveUpMs = 500;

std::optional<unsigned long> Number(const std::string& text) {
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Flipping 0x20 swaps the case, so the echo 'P' turns into the completion 'p'; a byte that is no
// letter becomes '?'.
std::uint8_t WrongLetter(std::uint8_t byte) {
    const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    return letter ? static_cast<std::uint8_t>(byte ^ 0x20) : static_cast<std::uint8_t>('?');
}

// Typed values: the code, then the value's bytes, most significant first. The
// terminal drops NUL bytes, so the firmware sends a zero value byte as 1.
void AppendTyped(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint64_t value, int bytes) {
    out.push_back(code);
    for (int i = bytes - 1; i >= 0; --i) {
        // For 1000 in 2 bytes, i = 1 gives 3 and i = 0 gives 232. For 256 the bytes are 1 and 0,
        // which go out as 1 and 1, so the receiver reads 257.
        const auto b = static_cast<std::uint8_t>(value >> (8 * i));
        out.push_back(b == 0 ? 1 : b);
    }
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::optional<Fault> ParseFaultPlace(Fault::Kind kind, const std::string& place) {
    Fault fault;
    fault.kind = kind;
    if (place.rfind("byte:", 0) == 0) {
        fault.anchor = Fault::Anchor::Byte;
        auto n = Number(place.substr(5));
        if (!n || *n == 0) return std::nullopt;
        fault.number = *n;
        return fault;
    }
    if (place.rfind("cmd:", 0) == 0) {
        fault.anchor = Fault::Anchor::Command;
        const std::string rest = place.substr(4);
        const auto plus = rest.find('+');
        // Without a plus, substr(0, npos) takes the whole rest. For cmd:3+2 the number is 3 and
        // the offset 2; cmd:3+ is refused, as the empty offset is no number.
        auto n = Number(rest.substr(0, plus));
        if (!n || *n == 0) return std::nullopt;
        fault.number = *n;
        if (plus != std::string::npos) {
            auto k = Number(rest.substr(plus + 1));
            if (!k || *k > 0xFFFF) return std::nullopt;
            fault.offset = static_cast<unsigned>(*k);
        }
        return fault;
    }
    return std::nullopt;
}

// The initialisers read options and not opts, which has been moved from, so options must stay
// declared before flash and struck in the class.
Board::Board(BoardOptions opts)
    : options(std::move(opts)), flash(options.processor), struck(options.faults.size(), false) {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

Board::~Board() {
    Stop();
    close(wakeFd);
}

void Board::Start(int lineFd) {
    // An earlier thread is joined first: it uses fd and the flags below, and assigning to a
    // joinable std::thread would terminate the program.
    Stop();
    fd = lineFd;
    stopRequested = false;
    hungUp = false;
    running = true;
    thread = std::thread([this] { Life(); });
}

void Board::Stop() {
    // The flag must be set before the wake, or the thread could wake, find nothing to do and wait
    // again. A thread that ended by itself after a hang-up is still joinable and is joined here.
    stopRequested = true;
    Wake();
    if (thread.joinable()) thread.join();
    running = false;
}

void Board::PressReset() {
    resetRequested = true;
    Wake();
}

void Board::RequestCapture() {
    captureRequested = true;
    Wake();
}

void Board::RequestBurst() {
    burstRequested = true;
    Wake();
}

std::vector<std::uint8_t> Board::ReadFlash(std::uint32_t address, std::size_t count) const {
    std::lock_guard lock(flashLock);
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = flash.Read(address + static_cast<std::uint32_t>(i));
    return bytes;
}

void Board::LoadFlash(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(flashLock);
    flash.Load(address, data);
}

void Board::StickBits(std::uint32_t address, std::uint8_t mask, std::uint8_t value) {
    std::lock_guard lock(flashLock);
    flash.Stick(address, mask, value);
}

// The eventfd keeps a count, so a wake that comes before the thread polls is not lost; several
// wakes merge, and one read clears them.
void Board::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
}

void Board::Log(const std::string& text) const {
    if (options.log) options.log(text);
}

void Board::LogByte(const char* what, std::uint8_t byte) const {
    char text[24];
    std::snprintf(text, sizeof text, "%s 0x%02X", what, byte);
    Log(text);
}

// PowerUp is left only by an exception, since both CommandLoop and RunFirmware loop for ever; a
// reset thus unwinds from any depth and starts over.
void Board::Life() {
    for (;;) {
        try {
            PowerUp();
        } catch (const ResetNow&) {
            Log("reset");
        } catch (const StopNow&) {
            break;
        }
    }
    running = false;
}

void Board::PowerUp() {
    // commands, bytesSent and struck are not cleared, so fault places count on across resets and a
    // fault that has struck does not strike again after one.
    resetRequested = false;
    captureRequested = false;
    burstRequested = false;
    const auto now = Clock::now();
    nextReset = options.resetEvery.count() > 0 ? now + options.resetEvery : Clock::time_point::max();
    lineFree = now;
    received.clear();
    rate = options.resetRate;
    upperAddress = 0;
    firmware = false;
    inCommand = false;

    Log("greeting at " + std::to_string(options.resetRate) + " baud");
    Send("Ok\n");
    const auto windowEnd = Clock::now() + options.greetingWindow;
    while (auto byte = Receive(windowEnd)) {
        if (*byte == Esc) {
            Send('q');
            CommandLoop();
        }
    }
    RunFirmware();
}

void Board::CommandLoop() {
    Log("bootloader waits for commands");
    for (;;) {
        inCommand = false;
        if (ReceiveByte() != Esc) continue;  // between commands only ESC means anything
        // A programming run goes on while commands come: the automatic reset waits
        // a period after the last one, as it waits for a capture.
        HoldResetFor(Clock::duration::zero());
        // Counted at the first ESC, so repeated attentions belong to one command. With a single
        // ESC, reply offset 0 is the prompt 'z' and 1 the echo, while received offset 0 is the
        // letter and 1 to 3 are the bytes that follow it.
        ++commands;
        inCommand = true;
        replyIndex = 0;
        receiveIndex = 0;
        Respond('z');
        std::uint8_t letter = ReceiveByte();
        while (letter == Esc) {  // a repeated attention is prompted again
            receiveIndex = 0;
            Respond('z');
            letter = ReceiveByte();
        }
        if (letter == 'C') {
            Respond('C');
            inCommand = false;
            RunFirmware();
        }
        RunCommand(letter);
    }
}

void Board::RunCommand(std::uint8_t letter) {
    const std::uint8_t high = ReceiveByte();
    const std::uint8_t low = ReceiveByte();
    const std::uint8_t last = ReceiveByte();
    const auto value = static_cast<std::uint16_t>(high << 8 | low);
    const std::uint32_t address = static_cast<std::uint32_t>(upperAddress) << 16 | value;
    char text[96];

    switch (letter) {
    case 'B': {
        Respond('B');
        Send('b');
        // The new divisor takes effect after the completion has left at the old speed.
        rate = DivisorRate(value) / (halveNextSpeed ? 2 : 1);
        halveNextSpeed = false;
        std::snprintf(text, sizeof text, "speed %.0f baud (divisor %u)", rate.load(), value);
        Log(text);
        break;
    }
    case 'Y': {
        Respond('Y');
        // The wait comes before the lock: ReadFlash from another thread is not held up, and a
        // reset during the wait leaves the block as it was.
        Pause(options.eraseTime);
        {
            std::lock_guard lock(flashLock);
            flash.EraseBlock(address);
        }
        Send('y');
        break;
    }
    case 'P': {
        Respond('P');
        std::vector<std::uint8_t> data(last);
        for (auto& b : data) b = ReceiveByte();
        // A length of 0 is skipped, as address + last - 1 would wrap at address 0. With rows of 64
        // bytes, 32 bytes at 0x7F0 touch rows 31 and 32, so two write times pass.
        if (last > 0) {
            const auto row = static_cast<std::uint32_t>(options.processor.writeRow);
            const auto rows = (address + last - 1) / row - address / row + 1;
            Pause(options.writeTime * static_cast<int>(rows));
        }
        {
            std::lock_guard lock(flashLock);
            flash.Write(address, data);
        }
        Send('p');
        break;
    }
    case 'T': {
        Respond('T');
        std::vector<std::uint8_t> data = ReadFlash(address, last);
        Send(data);
        Send('t');
        break;
    }
    case 'S': {
        Respond('S');
        upperAddress = last;
        Send('s');
        break;
    }
    default:
        if (RunFastCommand(letter, address, last)) break;
        // No such command: the frame is read to its end and answered with '?' alone.
        Respond('?');
        std::snprintf(text, sizeof text, "unknown command 0x%02X", letter);
        Log(text);
        break;
    }
}

void Board::RunFirmware() {
    firmware = true;
    Log("firmware runs");
    std::uint32_t size = 0;
    std::uint16_t sum = 0;
    {
        std::lock_guard lock(flashLock);
        size = flash.ApplicationSize();
        sum = flash.ApplicationChecksum();
    }
    char banner[160];
    std::snprintf(banner, sizeof banner,
                  "\r\nQuorvel demo firmware on %s\r\napplication %u bytes from 0x%04X, checksum 0x%04X\r\n",
                  options.processor.name.c_str(), size, options.processor.bootSize, sum);
    Send(std::string(banner));

    auto nextText = Clock::now();
    std::optional<Clock::time_point> captureDue;
    bool afterEsc = false;
    for (;;) {
        if (burstRequested.exchange(false))
            for (int i = 0; i < BurstLines; ++i) SendTextLine();
        if (captureRequested.exchange(false)) SendCapture();
        const auto now = Clock::now();
        if (captureDue && now >= *captureDue) {
            captureDue.reset();
            SendCapture();
            nextText = Clock::now() + options.textInterval;
        }
        // While a capture is armed the line stays quiet, so that the receiver's
        // first byte is the capture's 'r'.
        if (!captureDue && Clock::now() >= nextText) {
            SendTextLine();
            // Keeps to the schedule without building up arrears: with an interval of 100 ms and a
            // line that took 250 ms, one line is due at once, not a backlog of two.
            nextText = std::max(nextText + options.textInterval, Clock::now());
        }
        const auto byte = Receive(captureDue ? *captureDue : nextText);
        if (!byte) continue;
        if (afterEsc && *byte == 'T') {
            captureDue = Clock::now() + options.captureDelay;
            HoldResetFor(options.captureDelay);
            Log("capture armed");
        }
        afterEsc = *byte == Esc;
    }
}

namespace {

// The two channels of the typed plot form at line n.
std::uint8_t PlotSine(unsigned n) { return static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(n / 20.0))); }
int PlotTriangle(unsigned n) {
    const int step = 10 * static_cast<int>(n % 20);
    return n % 40 < 20 ? -95 + step : 95 - step;
}

}  // namespace

void Board::SendTextLine() {
    const unsigned n = ++textLines;
    std::vector<std::uint8_t> line;
    if (options.textForm == TextForm::Typed) {
        AppendTyped(line, 14, PlotSine(n), 1);
        AppendTyped(line, 15, static_cast<std::uint8_t>(PlotTriangle(n)), 1);
        AppendText(line, "\r\n");
        Send(line);
        return;
    }
    if (options.textForm == TextForm::Named) {
        char text[64];
        std::snprintf(text, sizeof text, "t=%u v=%.3fV\r\n", n, 3.3 + std::sin(n / 20.0));
        Send(std::string(text));
        return;
    }
    AppendText(line, "#" + std::to_string(n) + " u8=");
    AppendTyped(line, 14, n % 254 + 1, 1);
    AppendText(line, " s8=");
    AppendTyped(line, 15, static_cast<std::uint8_t>(-static_cast<int>(n % 100 + 1)), 1);
    AppendText(line, " u16=");
    AppendTyped(line, 16, 1000 + n % 60000, 2);
    AppendText(line, " s16=");
    AppendTyped(line, 17, static_cast<std::uint16_t>(-static_cast<int>(1000 + n % 30000)), 2);
    AppendText(line, " u24=");
    AppendTyped(line, 18, 100000 + n, 3);
    AppendText(line, " s24=");
    AppendTyped(line, 19, static_cast<std::uint32_t>(-static_cast<int>(100000 + n % 1000000)) & 0xFFFFFF, 3);
    AppendText(line, " u32=");
    AppendTyped(line, 20, 3000000000u + n, 4);
    AppendText(line, " s32=");
    AppendTyped(line, 21, static_cast<std::uint32_t>(-2000000000 + static_cast<int>(n % 1000000)), 4);
    const float level = static_cast<float>(100.0 * std::sin(n / 10.0));
    AppendText(line, " f=");
    AppendTyped(line, 22, std::bit_cast<std::uint32_t>(level), 4);
    // The 8-byte kind: a sample counter in the upper half, the float in the lower,
    // which is the half a terminal of 32-bit values keeps.
    AppendText(line, " f8=");
    AppendTyped(line, 23, static_cast<std::uint64_t>(0x01010000u + n) << 32 | std::bit_cast<std::uint32_t>(level), 8);
    AppendText(line, "\t");
    line.insert(line.end(), {24, 25, 26});  // value-less codes: nothing shows
    if (n % 10 == 0) line.push_back(7);     // the bell, every tenth line
    AppendText(line, "\r\n");
    Send(line);
}

void Board::SendCapture() {
    char text[48];
    std::snprintf(text, sizeof text, "capture %u sent", captures);
    const std::vector<std::uint8_t> frame = CaptureFrame(MakeCapture(captures++));
    // Set before the sending, since Send itself checks for a due reset. The hold covers the
    // frame's time at ten bits a byte, 1000 bytes at 9600 baud being about 1.04 s; the floor of
    // 1.0 keeps a rate of 0 from dividing.
    HoldResetFor(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(frame.size() * 10.0 / std::max(rate.load(), 1.0))));
    Send(frame);
    Log(text);
}

// An automatic reset waits until a capture has gone out and a period more has
// passed: a board that reset in the middle of one would garble it.
void Board::HoldResetFor(Clock::duration time) {
    if (options.resetEvery.count() > 0) nextReset = std::max(nextReset, Clock::now() + time + options.resetEvery);
}

void Board::CheckRequests() {
    if (stopRequested) throw StopNow{};
    if (resetRequested || Clock::now() >= nextReset) throw ResetNow{};
}

void Board::PauseUntil(Clock::time_point until) {
    for (;;) {
        CheckRequests();
        const auto now = Clock::now();
        // The wait ends at the reset if that is sooner, and the next turn's CheckRequests throws.
        // nextReset may have passed since the check above, hence the floor of zero below.
        const auto end = std::min(until, nextReset);
        if (now >= until) return;
        const auto wait = std::max(std::chrono::nanoseconds(0),
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(end - now));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        timespec ts{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
        pollfd wake{wakeFd, POLLIN, 0};
        if (ppoll(&wake, 1, &ts, nullptr) > 0) {
            std::uint64_t count;
            [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        }
    }
}

std::optional<std::uint8_t> Board::Receive(std::optional<Clock::time_point> deadline) {
    for (;;) {
        CheckRequests();
        if (firmware && (captureRequested || burstRequested)) return std::nullopt;
        if (!received.empty()) {
            const std::uint8_t byte = received.front();
            received.pop_front();
            if (options.logBytes) LogByte("received", byte);
            return byte;
        }
        const auto now = Clock::now();
        if (deadline && now >= *deadline) return std::nullopt;
        auto end = std::min(deadline.value_or(Clock::time_point::max()), nextReset);
        int timeoutMs = -1;
        if (end != Clock::time_point::max())
            timeoutMs = static_cast<int>(std::max<std::int64_t>(
                0, std::min<std::int64_t>(3600000, std::chrono::ceil<std::chrono::milliseconds>(end - now).count())));
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            const double peer = PeerRate();
            for (ssize_t i = 0; i < n; ++i)
                for (auto b : CrossLine(buffer[i], peer, rate)) received.push_back(b);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody holds the other end: wait for someone to open it.
            Pause(std::chrono::milliseconds(50));
        }
    }
}

std::uint8_t Board::ReceiveByte() {
    std::uint8_t byte = *Receive();
    if (!inCommand) return byte;
    const unsigned index = receiveIndex++;
    for (std::size_t i = 0; i < options.faults.size(); ++i) {
        const Fault& fault = options.faults[i];
        if (struck[i] || fault.kind != Fault::Kind::FlipIn || fault.anchor != Fault::Anchor::Command ||
            fault.number != commands || fault.offset != index)
            continue;
        struck[i] = true;
        Log("fault: received bit flipped");
        byte ^= fault.bits;
    }
    return byte;
}

void Board::Respond(std::uint8_t byte) {
    Pause(options.replyLatency);
    Send(byte);
}

void Board::Send(const std::string& text) {
    for (char c : text) Send(static_cast<std::uint8_t>(c));
}

void Board::Send(const std::vector<std::uint8_t>& bytes) {
    for (auto b : bytes) Send(b);
}

void Board::Send(std::uint8_t byte) {
    ++bytesSent;
    const unsigned index = replyIndex++;
    for (std::size_t i = 0; i < options.faults.size(); ++i) {
        const Fault& fault = options.faults[i];
        if (fault.kind == Fault::Kind::FlipIn) continue;
        const bool here = fault.anchor == Fault::Anchor::Byte
                              ? fault.number == bytesSent
                              : inCommand && fault.number == commands && fault.offset == index;
        if (struck[i] || !here) continue;
        struck[i] = true;
        switch (fault.kind) {
        case Fault::Kind::Drop:
            Log("fault: byte dropped");
            return;
        case Fault::Kind::Flip:
            Log("fault: bit flipped");
            byte ^= fault.bits;
            break;
        case Fault::Kind::WrongLetter:
            Log("fault: wrong letter");
            byte = WrongLetter(byte);
            break;
        case Fault::Kind::Silence:
            Log("fault: silent until reset");
            for (;;) Pause(std::chrono::hours(1));
        case Fault::Kind::WrongSpeed:
            Log("fault: the next speed switch takes half the speed");
            halveNextSpeed = true;
            break;
        case Fault::Kind::FlipIn: break;  // skipped above: it strikes at a received byte
        case Fault::Kind::HangUp:
            Log("fault: hang-up");
            hungUp = true;
            if (options.onHangUp) options.onHangUp();
            throw StopNow{};
        }
    }
    if (options.logBytes) LogByte("sent", byte);
    const double peer = PeerRate();
    for (auto b : CrossLine(byte, rate, peer)) WriteToLine(b);
    if (options.pace) {
        const auto byteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / rate));
        lineFree = std::max(lineFree, Clock::now()) + byteTime;
        if (lineFree - Clock::now() > std::chrono::milliseconds(2)) PauseUntil(lineFree);
    }
}

void Board::WriteToLine(std::uint8_t byte) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(WriteGiveUpMs);
    for (;;) {
        CheckRequests();
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now()).count();
        if (left <= 0) return;
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & POLLOUT) {
            // A failed write goes round again until the 500 ms are over, and the byte is then lost
            // without a word to the caller.
            if (write(fd, &byte, 1) == 1) return;
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            return;  // nobody listens: the byte is gone
        }
    }
}

double Board::PeerRate() const {
    termios t{};
    // Not a terminal (a socket in some harness): take the line as matched.
    if (tcgetattr(fd, &t) != 0) return rate;
    // The two ends of a pty share their termios, so this is the speed that the host has set. It is
    // asked afresh for each byte sent and each read, so a change counts from the next one on.
    return RateOfSpeed(cfgetospeed(&t));
}

}  // namespace sim
