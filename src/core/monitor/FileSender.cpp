#include "core/monitor/FileSender.h"

#include <algorithm>
#include <cmath>

namespace {
// A busy moment of the window is made up for by at most this much at once.
constexpr double CatchUpMs = 20;
}  // namespace

void FileSender::Start(std::string fileName, std::string bytes, int lineRate, int delayMs, std::uint32_t nowMs) {
    name = std::move(fileName);
    content = std::move(bytes);
    done = 0;
    sending = !content.empty();
    msPerByte = lineRate > 0 ? 10000.0 / lineRate : 0;
    lineDelayMs = std::max(0, delayMs);
    startMs = nowMs;
    nextAt = 0;
}

void FileSender::Stop() {
    content.clear();
    done = 0;
    sending = false;
}

bool FileSender::EndsLine(std::size_t at) const {
    return content[at] == '\n' || (content[at] == '\r' && (at + 1 >= content.size() || content[at + 1] != '\n'));
}

std::string FileSender::Due(std::uint32_t nowMs) const {
    if (!sending) return {};
    const double now = static_cast<double>(nowMs - startMs);
    lastNow = now;
    double at = std::max(nextAt, now - CatchUpMs);
    std::size_t end = done;
    while (end < content.size() && end - done < PieceBytes && at <= now) {
        at += msPerByte;
        if (EndsLine(end++) && lineDelayMs > 0) break;  // the pause comes first
    }
    return content.substr(done, end - done);
}

void FileSender::Sent(std::size_t count) {
    double at = std::max(nextAt, lastNow - CatchUpMs);
    for (std::size_t i = 0; i < count && done < content.size(); ++i) {
        at += msPerByte;
        if (EndsLine(done++)) at += lineDelayMs;
    }
    nextAt = at;
    if (done >= content.size()) sending = false;
}

int FileSender::WaitMs(std::uint32_t nowMs) const {
    if (!sending) return 1000;
    const double wait = nextAt - static_cast<double>(nowMs - startMs);
    return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait));
}
