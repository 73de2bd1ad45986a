// Runs a check as a user whom permissions stop: as the test itself, or, when the
// test runs as root (whom no folder's permissions stop), in a child process that
// has become "nobody" and inherits the test's environment.
#pragma once

#include <functional>
#include <string>

// What `check` returns, from the child when there is one; a text that says so
// when the child could not become nobody or did not end.
std::string AsUnprivileged(const std::function<std::string()>& check);
