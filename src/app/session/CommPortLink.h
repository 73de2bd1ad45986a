// The program's serial port as the bootloader exchanges see it.
#pragma once

#include "core/bootloader/BootLink.h"
#include "serial/CommPort.h"

class CommPortLink : public BootLink {
public:
    explicit CommPortLink(CommPort& port) : port(port) {}
    int ReadByte() override { return port.ReadByte(); }
    bool WriteByte(int value) override { return port.WriteByte(value); }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }

private:
    CommPort& port;
};
