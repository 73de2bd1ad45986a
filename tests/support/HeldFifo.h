// A FIFO whose write end the test holds, opened with O_RDWR | O_NONBLOCK so that
// the open blocks nobody. Nothing is ever written: a reader that opens it without
// care finds a writer there and waits in its read for good, so a test of a reader
// that must refuse it ends only when the reader does (ctest's time-out ends it
// otherwise).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class HeldFifo {
public:
    explicit HeldFifo(const std::string& path) {
        if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldFifo() {
        if (fd_ >= 0) close(fd_);
    }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

    bool Made() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
