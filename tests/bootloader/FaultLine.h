// The simulated board on a line of its own for the fault tables: faults that
// silence the board cost the program's read time-out twice, then the rest of the
// silence comes at once; a hang-up closes the line, and a new one is plugged in.
#pragma once

#include "BootTestSupport.h"
#include "support/FlashFaultTable.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <atomic>
#include <string>
#include <vector>

namespace boottest {

inline const ProgramSpeeds Speeds{faulttable::ProgrammingSpeed, faulttable::DefaultSpeed};

// The program's port, with a silence cut short: once two reads in a row have
// waited their full time-out for nothing, further reads give -1 at once, until
// the program writes again, which is the only thing that can make a lock-step
// bootloader answer.
class ShortSilenceLink : public ByteLink {
public:
    explicit ShortSilenceLink(ByteLink& port) : port(port) {}
    int ReadByte() override {
        if (misses >= 2) return -1;
        const int byte = port.ReadByte();
        misses = byte < 0 ? misses + 1 : 0;
        return byte;
    }
    bool WriteByte(int value) override {
        misses = 0;
        return port.WriteByte(value);
    }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }
    bool IsOpen() const override { return port.IsOpen(); }

private:
    ByteLink& port;
    int misses = 0;
};

// The board on a pty whose only open slave is the program's port, so that a
// hang-up fault reaches the port; a hang-up is followed by a new pty.
class FaultLine {
public:
    explicit FaultLine(std::vector<sim::Fault> faults, int fastBlocks = sim::BoardOptions{}.fastBlocks)
        : board(Options(std::move(faults), fastBlocks)) {
        Plug();
    }
    ~FaultLine() {
        board.Stop();
        const int fd = master.exchange(-1);
        if (fd >= 0) close(fd);
    }

    // A new pty, the port opened on it and the board powered up on its master.
    void Plug() {
        board.Stop();
        const int old = master.exchange(-1);
        if (old >= 0) close(old);
        int m = -1, slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&m, &slave, name, nullptr, nullptr), 0);
        port.Close();
        port.SetPortName(name);
        port.SetBaudRate(Speeds.normal);
        ASSERT_TRUE(port.Open()) << port.LastErrorText();
        close(slave);
        master = m;
        board.Start(m);
    }

    // Waits for the greeting, which may follow what a failed run left on the line,
    // and enters the bootloader.
    bool Enter() {
        std::string seen;
        for (int tries = 0; tries < 100 && seen.size() < 3000; ++tries) {
            const int b = port.ReadByte();
            if (b >= 0) seen += static_cast<char>(b);
            if (seen.size() >= 3 && seen.compare(seen.size() - 3, 3, "Ok\n") == 0) {
                port.WriteByte(Wire::Esc);
                return ReadText(port, 1) == "q";
            }
        }
        return false;
    }

    // After a run, as its callers do: the port back at the default speed. Then the
    // board is switched off and on again, as a person does with a board that has
    // gone astray, and what the line held meanwhile is gone, as a chip's reset
    // loses what its serial port had received. After a hang-up the line is new.
    bool Restart() {
        port.SetBaudRate(Speeds.normal);
        if (board.HungUp() || !port.IsOpen()) {
            Plug();
        } else {
            board.Stop();
            unsigned char buffer[256];
            for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);)
                if (read(master, buffer, sizeof buffer) <= 0) break;
            port.PurgeReceive();
            board.Start(master);
        }
        return Enter();
    }

    // Whether the board answers a command at the default speed, as "Continue" needs.
    bool AnswersAtTheDefaultSpeed() {
        port.SetBaudRate(Speeds.normal);
        CommPortLink link(port);
        RecordingReport quiet;
        ViewEvents words(quiet);
        Bootloader probe(link, words);
        return probe.Command(Wire::UpperAddress, 0, 0);
    }

    sim::Board board;
    CommPort port;

private:
    sim::BoardOptions Options(std::vector<sim::Fault> faults, int fastBlocks) {
        sim::BoardOptions o = QuietBoard();
        o.faults = std::move(faults);
        o.fastBlocks = fastBlocks;
        o.onHangUp = [this] {
            const int fd = master.exchange(-1);
            if (fd >= 0) close(fd);
        };
        return o;
    }

    std::atomic<int> master{-1};
};

}  // namespace boottest
