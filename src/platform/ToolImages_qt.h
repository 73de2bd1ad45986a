// The tool bar's images, drawn by the program itself; used only inside the platform.
#pragma once

#include <QIcon>
#include <string>

// The image that stands for `name` (TImageList's names); a null icon for a name
// it does not know.
QIcon ToolImage(const std::string& name);
