// The program's serial port as the core's exchanges see it.
#pragma once

#include "core/link/ByteLink.h"
#include "serial/CommPort.h"

class CommPortLink : public ByteLink {
public:
    explicit CommPortLink(CommPort& port) : port(port) {}
    int ReadByte() override { return port.ReadByte(); }
    bool WriteByte(int value) override { return port.WriteByte(value); }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }
    bool IsOpen() const override { return port.IsOpen(); }

private:
    CommPort& port;
};
