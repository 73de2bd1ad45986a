// A real pseudo-terminal pair for tests: the program's side opens SlavePath()
// like any serial device; the test plays the far end on the master descriptor.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return slavePath; }
    int Master() const { return master; }

    void Write(const std::vector<unsigned char>& bytes);
    void Write(const std::string& text);
    // Everything that arrives until the line has been quiet for `quiet`,
    // or `limit` has passed.
    std::vector<unsigned char> ReadAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // What has arrived so far, without waiting.
    std::vector<unsigned char> ReadAvailable();
    // The speed that the slave side was set to, as seen from the master.
    int SlaveBaudRate() const;

private:
    int master = -1;
    int slave = -1;  // kept open so that the master never sees a hang-up between opens
    std::string slavePath;
};

// Whether the tty at `path` is in exclusive mode; root, whom the mode lets in, can
// ask. A refused open (EBUSY) also means it is.
bool TtyExclusive(const std::string& path);
