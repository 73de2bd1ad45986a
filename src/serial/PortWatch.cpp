#include "serial/PortWatch.h"

PortWatch::Event PortWatch::Check(CommPort& port, std::uint32_t nowMs) {
    if (port.IsOpen()) {
        state = State::Watching;
        return Event::None;
    }
    switch (state) {
    case State::GivenUp: return Event::None;
    case State::Watching:
        if (!port.Lost()) return Event::None;
        state = State::Looking;
        device = PortDevice(port.GetPortName());
        nextTry = nowMs + RetryMs;
        return Event::Lost;
    case State::Looking: break;
    }
    if (PortDevice(port.GetPortName()) != device) {
        state = State::GivenUp;
        return Event::None;
    }
    // Differences of the wrapping clock: a try is due once nextTry is not ahead.
    if (static_cast<std::int32_t>(nowMs - nextTry) < 0) return Event::None;
    nextTry = nowMs + RetryMs;
    if (!port.Open()) return Event::None;
    state = State::Watching;
    return Event::Back;
}

std::uint32_t PortWatch::MsToNextTry(std::uint32_t nowMs) const {
    const auto ahead = static_cast<std::int32_t>(nextTry - nowMs);
    return ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
}
