/*
 * Calls the check directly for an ordinary user; for root, a forked child runs it and sends its
 * text back through a pipe.
 */
#include "support/Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

std::string AsUnprivileged(const std::function<std::string()>& check) {
    if (geteuid() != 0) return check();
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // The group goes first: once setuid has given up root, setgid would be refused.
        std::string failure = setgid(65534) == 0 && setuid(65534) == 0 ? check() : "could not become nobody";
        [[maybe_unused]] ssize_t n = write(out[1], failure.data(), failure.size());
        _exit(0);
    }
    // With this write end still open, the read loop below would never see the end of the pipe.
    close(out[1]);
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? failure : "the check did not end";
}
