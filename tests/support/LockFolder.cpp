// Every program that links the test support keeps the lock files of the ports it
// opens in a folder of the build, and so do the programs it starts (quorvel,
// quorvel-flash), which inherit the setting: tests never write in the system's
// /var/lock. Set before main, while no thread runs; a folder given from outside
// (QUORVEL_LOCK_DIR already set) stays, and a test that checks lock files sets its
// own.
#include <sys/stat.h>
#include <stdlib.h>

namespace {

const bool lockFolderSet = [] {
    mkdir(QUORVEL_TEST_LOCK_DIR, 0755);
    return setenv("QUORVEL_LOCK_DIR", QUORVEL_TEST_LOCK_DIR, 0) == 0;
}();

}  // namespace
