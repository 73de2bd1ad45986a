// Windows-1252 text to and from Qt's strings; used only inside the platform.
#pragma once

#include <QList>
#include <QString>
#include <string>

QString ToQString(const std::string& ansi);
// A character that Windows-1252 lacks becomes '?'.
std::string FromQString(const QString& text);
char ToAnsiChar(char32_t unicode);
