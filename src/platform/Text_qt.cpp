#include "platform/Text_qt.h"

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five codes it leaves undefined, which
// are shown as the C1 control of the same number. Every other byte is Latin-1.
constexpr char16_t High1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0 && High1252[byte - 0x80] != 0) return High1252[byte - 0x80];
    return byte;
}

}  // namespace

QString ToQString(const std::string& ansi) {
    QString text(static_cast<qsizetype>(ansi.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned char byte : ansi) *out++ = QChar(ToUnicode(byte));
    return text;
}

char ToAnsiChar(char32_t unicode) {
    if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF)) return static_cast<char>(unicode);
    for (int i = 0; i < 32; ++i)
        if (High1252[i] != 0 && High1252[i] == unicode) return static_cast<char>(0x80 + i);
    if (unicode >= 0x80 && unicode < 0xA0) return static_cast<char>(unicode);
    return '?';
}

std::string FromQString(const QString& text) {
    std::string ansi;
    ansi.reserve(static_cast<size_t>(text.size()));
    for (char32_t c : text.toUcs4()) ansi.push_back(ToAnsiChar(c));
    return ansi;
}
