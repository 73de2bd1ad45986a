/*
 * Carries out each operation of the far end as one line of text: a request goes to standard error
 * after the mark "@peer ", and the call blocks until one line comes back on standard input. Ask
 * does this exchange and turns any failure into an exception, so the other methods only build the
 * request and, where there is a result, parse the answer. Bytes travel both ways as two hex digits
 * each. Requests must not overlap, since nothing in an answer says which request it belongs to.
 */
#include "FarEnd.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// An unset variable and an empty one are treated alike: both raise.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: the program runs under wine_peer");
    return value;
}

Bytes FromHex(const std::string& text) {
    Bytes bytes;
    // Takes whole pairs only, so an empty answer gives no bytes; "0aff" gives 10 and 255.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

std::string HexText(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High digit first, as FromHex expects: 0x1B becomes "1b".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string FarEnd::Port() { return Environment("QUORVEL_PORT"); }

std::string FarEnd::MissingPort() { return Environment("QUORVEL_MISSING_PORT"); }

std::string FarEnd::Ask(const std::string& request) {
    // The handles themselves, not the C library's streams: no text-mode translation
    // and no buffer between a request and its answer.
    const std::string line = "@peer " + request + "\n";
    DWORD put = 0;
    if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put,
                   nullptr) ||
        put != line.size())
        throw std::runtime_error("the request did not reach the far end: " + request);
    // One answer per request, so whatever arrives up to the line feed is all of it.
    std::string answer;
    // A read may return only part of a long answer, so pieces are joined until the line feed that
    // ends it.
    while (answer.empty() || answer.back() != '\n') {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) || got == 0)
            throw std::runtime_error("the far end did not answer: " + request);
        answer.append(buffer, got);
    }
    answer.pop_back();
    if (answer == "ok") return "";
    // Cuts the three characters of "ok " and keeps the rest, blanks included; a bare "ok" was
    // handled above, and anything else is a refusal.
    if (answer.rfind("ok ", 0) == 0) return answer.substr(3);
    throw std::runtime_error("the far end refused \"" + request + "\": " + answer);
}

void FarEnd::Send(const Bytes& bytes) { Ask("send " + HexText(bytes)); }

void FarEnd::SendLater(int ms, const Bytes& bytes) { Ask("later " + std::to_string(ms) + " " + HexText(bytes)); }

Bytes FarEnd::Receive(std::size_t count, int quietMs) {
    return FromHex(Ask("receive " + std::to_string(count) + " " + std::to_string(quietMs)));
}

void FarEnd::Drain() { Ask("drain"); }

LineSettings FarEnd::Line() {
    std::istringstream in(Ask("line"));
    LineSettings s;
    // Fields are parted by blanks and may come in any order: "rate=1200 ixon=0" sets two of them.
    // An unknown name is passed over, and a setting not named keeps its default.
    for (std::string field; in >> field;) {
        const auto eq = field.find('=');
        const std::string name = field.substr(0, eq);
        const int value = std::stoi(field.substr(eq + 1));
        if (name == "rate") s.rate = value;
        if (name == "ixon") s.ixon = value;
        if (name == "ixoff") s.ixoff = value;
        if (name == "crtscts") s.crtscts = value;
    }
    return s;
}

void FarEnd::FlowOn() { Ask("flow on"); }

void FarEnd::Hold() { Ask("hold"); }

void FarEnd::Release() { Ask("release"); }

void FarEnd::Vanish() { Ask("vanish"); }

void FarEnd::Return() { Ask("return"); }

void FarEnd::StartBoard(int escWindowMs) {
    // A negative window leaves the number out of the request; 0 is sent as a real value.
    Ask(escWindowMs < 0 ? "board start" : "board start " + std::to_string(escWindowMs));
}

Bytes FarEnd::BoardFlash(std::uint32_t address, std::size_t count) {
    return FromHex(Ask("board flash " + std::to_string(address) + " " + std::to_string(count)));
}

std::string FarEnd::BoardLog() { return Ask("board log"); }

Bytes FarEnd::BoardCapture(unsigned sequence) { return FromHex(Ask("board capture " + std::to_string(sequence))); }

void FarEnd::StopBoard() { Ask("board stop"); }
