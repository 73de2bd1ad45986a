// The program's serial port as the core's exchanges see it, and the question
// whether the program has been asked to end, which the front end answers: the
// window from its stop signals, quorvel-flash from its own.
#pragma once

#include "core/link/ByteLink.h"
#include "serial/CommPort.h"

#include <functional>
#include <utility>

class CommPortLink : public ByteLink {
public:
    explicit CommPortLink(CommPort& port, std::function<bool()> stopRequested = {})
        : port(port), stopRequested(std::move(stopRequested)) {}
    int ReadByte() override { return port.ReadByte(); }
    bool WriteByte(int value) override { return port.WriteByte(value); }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }
    bool IsOpen() const override { return port.IsOpen(); }
    bool StopRequested() const override { return stopRequested && stopRequested(); }
    int BaudRate() const override { return port.GetBaudRate(); }

private:
    CommPort& port;
    std::function<bool()> stopRequested;
};
