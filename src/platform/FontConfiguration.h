// Reading the system's font configuration, which the toolkit does at the first text.
#pragma once

#include <functional>

// Runs `work` and, on a thread of its own beside it, reads the font configuration,
// which costs some milliseconds (dozens of files parsed); returns once both are
// done. Beside the connection to the display, which mostly waits on the display
// server, the reading costs the start nothing. Where the system's fonts come
// without such a configuration (Windows), it runs `work` alone.
void ReadFontConfigurationBeside(const std::function<void()>& work);
