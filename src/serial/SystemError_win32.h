// The system's text for a Windows error code (GetLastError), without the line
// break it ends in; "Error N" for a code the system has no text for.
#pragma once

#include <string>

std::string SystemErrorText(unsigned long code);
