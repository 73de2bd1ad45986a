#include "core/liveplot/SampleStore.h"

#include "base/SafeFile.h"

#include <algorithm>
#include <charconv>

namespace {

void AppendNumber(std::string& out, double value, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out.append(text, r.ptr);
}

// The shortest form that reads back as the same single.
void AppendValue(std::string& out, float value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

}  // namespace

int SampleStore::ChannelOf(const SampleValue& value) {
    for (std::size_t c = 0; c < channels.size(); ++c)
        if (channels[c].name == value.channel) return static_cast<int>(c);
    if (channels.size() >= MaxChannels) return -1;
    Channel made;
    made.name = value.channel;
    made.unit = value.unit;
    made.values.assign(times.size(), std::nanf(""));
    channels.push_back(std::move(made));
    return static_cast<int>(channels.size() - 1);
}

void SampleStore::Add(const SampleRow& row) {
    if (Bytes() + RowBytes() > MaxBytes) LetGoOldest();
    for (Channel& channel : channels) channel.values.push_back(std::nanf(""));
    times.push_back(row.time);
    for (const SampleValue& value : row.values) {
        ++samplesTaken;
        const int c = ChannelOf(value);
        if (c < 0) {
            ++samplesPassedOver;
            continue;
        }
        Channel& channel = channels[Index(c)];
        if (channel.values.size() < times.size()) channel.values.push_back(std::nanf(""));
        channel.values.back() = static_cast<float>(value.value);
        channel.latest = value.value;
        if (channel.unit.empty()) channel.unit = value.unit;
    }
}

void SampleStore::LetGoOldest() {
    const auto count = static_cast<std::ptrdiff_t>(std::max<std::size_t>(Rows() / 8, 1));
    times.erase(times.begin(), times.begin() + count);
    for (Channel& channel : channels) channel.values.erase(channel.values.begin(), channel.values.begin() + count);
    rowsLetGo += static_cast<std::uint64_t>(count);
}

void SampleStore::Clear() { *this = SampleStore{}; }

std::size_t SampleStore::RowAt(double time) const {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), time) - times.begin());
}

std::size_t SampleStore::RowAfter(double time) const {
    return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
}

bool SampleStore::SpanOf(int channel, std::size_t from, std::size_t to, Span& span) const {
    const std::deque<float>& values = channels[Index(channel)].values;
    to = std::min(to, Rows());
    bool any = false;
    if (from >= to) return false;
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(to);
    for (auto at = values.begin() + static_cast<std::ptrdiff_t>(from); at != end; ++at) {
        const float v = *at;
        if (std::isnan(v)) continue;
        if (!any) span = {v, v, v, v};
        span.last = v;
        span.low = std::min(span.low, v);
        span.high = std::max(span.high, v);
        any = true;
    }
    return any;
}

std::string SampleStore::CsvText() const {
    std::string out = "time";
    for (const Channel& channel : channels) {
        out += ',' + channel.name;
        if (!channel.unit.empty()) out += " [" + channel.unit + "]";
    }
    out += "\r\n";
    const double start = Rows() > 0 ? Time(0) : 0;
    for (std::size_t row = 0; row < Rows(); ++row) {
        AppendNumber(out, Time(row) - start, 6);
        for (const Channel& channel : channels) {
            out += ',';
            const float v = channel.values[row];
            if (!std::isnan(v)) AppendValue(out, v);
        }
        out += "\r\n";
    }
    return out;
}

bool SaveSamplesCsv(const std::string& path, const SampleStore& store, std::string& error) {
    return SaveFileWhole(path, store.CsvText(), error);
}
