// The program's serial port as the bootloader exchanges and the waveform transfers
// see it.
#pragma once

#include "core/bootloader/BootLink.h"
#include "core/waveform/Transfer.h"
#include "serial/CommPort.h"

class CommPortLink : public BootLink, public WaveLink {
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
