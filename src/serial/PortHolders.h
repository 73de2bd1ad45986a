// Who else holds a serial device on POSIX, and the lock file that says that we do.
//
// Another program can hold a tty in four ways. Exclusive mode (TIOCEXCL) and flock
// make our own open fail, which CommPort turns into EBUSY. The other two it has to
// look for:
//   - a UUCP lock file in the lock folder (/var/lock): "LCK.." and the device's
//     name, holding the holder's pid as ten ASCII characters and a line feed (older
//     programs write it as a 4-byte native int). A lock that names no running
//     process (its pid has ended, or is a zombie, or the file holds no pid at all) is
//     stale: whoever finds it removes it. A lock file that cannot be looked into (a
//     symbolic link, which is never followed, or one that we may not read) holds
//     the port all the same.
//   - a plain open without any lock (a terminal that takes none, `cat`), which only
//     the system's process table shows (/proc/PID/fd on Linux).
// Openers in this process are no other program, and neither is the far end of a
// pty: the process that holds the pty's own master is the device itself (the
// simulated board keeps the slave open beside its master by design).
//
// While it holds a port, CommPort keeps a lock file of its own; it goes at Close.
// The file is written whole under a name of its own and then linked to the lock's
// name, which fails when a lock is there: two of us racing for one port cannot both
// take it, and no one ever sees our lock without its pid. Where the lock folder is
// missing or we may not write or link there, the port opens without a file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the program's name where the system tells, else empty
};

// "name (process N)", or "process N" when the name is unknown.
std::string HolderText(const PortHolder& holder);

// The folder of the lock files: $QUORVEL_LOCK_DIR when it is set and not empty
// (the tests keep theirs apart from the system's), /var/lock otherwise.
std::string LockFolder();

// The lock file's name for a device path whose links are already resolved: "LCK.."
// and the path below /dev, its folder separators turned into '_' (/dev/ttyUSB0 gives
// LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3). A path outside /dev is taken whole,
// without its leading '/'.
std::string LockFileName(const std::string& resolvedDevice);

// Another process that has `device` open, as described above; none when no such
// process is seen. Processes that the system hides from us are skipped.
std::optional<PortHolder> OtherOpener(const std::string& device);

// What refuses a device to us.
struct PortHold {
    std::optional<PortHolder> holder;  // the process, where one is known
    std::string lockFile;  // the lock file that holds the device; empty for a plain open
};

// The lock file of `device` when it refuses the device: one that names a running
// process other than this one, or one that cannot be looked into.
std::optional<PortHold> LockHold(const std::string& device);

// What holds a refused port: a process that has it open, else its lock file.
std::optional<PortHold> HoldOf(const std::string& device);

// This process's lock file for one device.
class PortLock {
public:
    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // False with EBUSY in `error` when the lock file refuses the device (LockHold).
    // A stale lock is removed and taken. True without a file where none can be made,
    // when the device cannot be resolved (the open will say why), and when the file
    // names this process: another port of ours holds the device, and its own
    // exclusive hold decides.
    bool Take(const std::string& device, int& error);
    // Removes the file when it is ours and still names us.
    void Release();
    // The path of our lock file; empty while we hold none.
    const std::string& Path() const { return path; }

private:
    std::string path;
};

// The ports this process holds, for a program that a signal ends at once: their
// descriptors and lock files are noted at open and forgotten before they close.
// Returns the note's slot, -1 when there is no room (then the signal cannot give
// that port back, and nothing else changes).
int NoteHeldPort(int fd, const std::string& lockPath);
void ForgetHeldPort(int slot);
// From a signal handler: ends exclusive mode on every noted port and removes its
// lock file. Only async-signal-safe calls.
void GiveBackHeldPortsFromSignal();
