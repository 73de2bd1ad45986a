// The board's bytes as the idle poll reads them while the terminal takes them, each
// with the time it was read: the one place where they are handed on besides the
// text area. Whoever needs them (a raw log, the hex view, a plot) joins the session
// with a ReceivedConsumer and gets them once per idle call, in order, after the text
// area has taken them. A byte 0 is among them: the text area drops it, but it came.
// The bytes of the greeting and of the exchanges with the bootloader are not.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// When a byte was read from the port: the time of day as the system keeps it.
using ReceiveTime = std::chrono::system_clock::time_point;

// The bytes of one idle call: bytes[i] was read at times[i].
struct ReceivedPiece {
    const std::uint8_t* bytes = nullptr;
    const ReceiveTime* times = nullptr;
    std::size_t count = 0;
};

class ReceivedConsumer {
public:
    virtual ~ReceivedConsumer() = default;
    virtual void TakeReceived(const ReceivedPiece& piece) = 0;
};

// The bytes of an idle call gathered as they come, and handed to every consumer
// that joined. With none joined, gathering costs nothing.
class ReceivedHook {
public:
    void Join(ReceivedConsumer* consumer);
    void Leave(ReceivedConsumer* consumer);
    bool Joined() const { return !consumers.empty(); }
    void Gather(std::uint8_t b, ReceiveTime at) {
        if (consumers.empty()) return;
        bytes.push_back(b);
        times.push_back(at);
    }
    // To every consumer, and the next piece starts empty.
    void HandOn();

private:
    std::vector<ReceivedConsumer*> consumers;
    std::vector<std::uint8_t> bytes;
    std::vector<ReceiveTime> times;
};
