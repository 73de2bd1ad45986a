#include "core/monitor/TimeStamp.h"

#include <ctime>

namespace {

void TwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace

const std::string& TimeStamper::Stamp(ReceiveTime at) {
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    // Floor division: a time before the epoch still has its milliseconds in 0..999.
    const long long s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (s != second) {
        second = s;
        const std::tm local = LocalTime(static_cast<std::time_t>(s));
        TwoDigits(&stamp[0], local.tm_hour);
        TwoDigits(&stamp[3], local.tm_min);
        TwoDigits(&stamp[6], local.tm_sec);
    }
    const int milli = static_cast<int>(ms - s * 1000);
    stamp[9] = static_cast<char>('0' + milli / 100);
    TwoDigits(&stamp[10], milli % 100);
    return stamp;
}
