// Windows has no stop signals of this kind: a program is asked to end through its
// windows (the task manager's "End task" sends the main window a close), which
// takes the usual path. There is nothing to watch.
#include "platform/Forms_qt.h"

struct StopSignalWatch::Impl {};

StopSignalWatch::StopSignalWatch(std::function<void()>) {}

StopSignalWatch::~StopSignalWatch() = default;

bool StopSignalWatch::Signalled() const { return false; }
