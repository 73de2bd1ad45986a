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

namespace {

void Join(SampleStore::Span& span, bool& any, const SampleStore::Span& more) {
    if (!any) {
        span = more;
        any = true;
        return;
    }
    span.last = more.last;
    span.low = std::min(span.low, more.low);
    span.high = std::max(span.high, more.high);
}

}  // namespace

int SampleStore::ChannelOf(const SampleValue& value, std::size_t place, std::size_t& bare) {
    if (value.channel.empty()) {
        // A place is looked up by its name once; from then on its channel is known.
        const std::size_t at = bare++;
        if (at < placeChannels.size() && placeChannels[at] > 0) return placeChannels[at] - 1;
        const int c = NamedChannel(PlaceChannel(at));
        if (c >= 0 && at < placeChannels.size()) placeChannels[at] = static_cast<std::uint8_t>(c + 1);
        return c;
    }
    // A line's values mostly come in the order of the channels.
    if (place < channels.size() && channels[place].name == value.channel) return static_cast<int>(place);
    return NamedChannel(value.channel);
}

int SampleStore::NamedChannel(std::string_view name) {
    for (std::size_t c = 0; c < channels.size(); ++c)
        if (channels[c].name == name) return static_cast<int>(c);
    if (channels.size() >= MaxChannels) return -1;
    Channel made;
    made.name = std::string(name);
    made.values.assign(times.size(), std::nanf(""));
    const std::size_t number = static_cast<std::size_t>(rowsLetGo) + times.size();
    made.blocks.assign(number / BlockRows - firstBlock, Block{});
    channels.push_back(std::move(made));
    return static_cast<int>(channels.size() - 1);
}

void SampleStore::Add(const SampleRow& row) {
    if (Bytes() + RowBytes() > MaxBytes) LetGoOldest();
    float values[MaxChannels];
    std::fill(std::begin(values), std::end(values), std::nanf(""));
    samplesTaken += row.values.size();
    std::size_t bare = 0;
    for (std::size_t place = 0; place < row.values.size(); ++place) {
        const SampleValue& value = row.values[place];
        const int c = ChannelOf(value, place, bare);
        if (c < 0) {
            ++samplesPassedOver;
            continue;
        }
        Channel& channel = channels[Index(c)];
        values[c] = static_cast<float>(value.value);
        channel.latest = value.value;
        if (channel.unit.empty() && !value.unit.empty()) channel.unit = std::string(value.unit);
    }
    times.push_back(row.time);
    for (std::size_t c = 0; c < channels.size(); ++c) channels[c].values.push_back(values[c]);
    // A block is summed up once its last row is in: a frame reads only whole ones.
    if ((static_cast<std::size_t>(rowsLetGo) + times.size()) % BlockRows != 0) return;
    const std::size_t from = Rows() - std::min(Rows(), BlockRows);
    for (Channel& channel : channels) {
        Block& block = channel.blocks.emplace_back();
        block.any = SpanOfRows(channel, from, Rows(), block.span, false);
    }
}

void SampleStore::LetGoOldest() {
    const auto count = static_cast<std::ptrdiff_t>(std::max<std::size_t>(Rows() / 8, 1));
    times.erase(times.begin(), times.begin() + count);
    rowsLetGo += static_cast<std::uint64_t>(count);
    // A block goes once every row of it has; the first one left may hold rows
    // that have gone, and is then read row by row.
    const std::size_t blocksGone = static_cast<std::size_t>(rowsLetGo) / BlockRows - firstBlock;
    for (Channel& channel : channels) {
        channel.values.erase(channel.values.begin(), channel.values.begin() + count);
        channel.blocks.erase(channel.blocks.begin(), channel.blocks.begin() + static_cast<std::ptrdiff_t>(blocksGone));
    }
    firstBlock += blocksGone;
}

void SampleStore::Clear() { *this = SampleStore{}; }

std::size_t SampleStore::RowAt(double time) const {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), time) - times.begin());
}

std::size_t SampleStore::RowAfter(double time) const {
    return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
}

bool SampleStore::SpanOfRows(const Channel& channel, std::size_t from, std::size_t to, Span& span, bool any) const {
    if (from >= to) return any;
    const auto end = channel.values.begin() + static_cast<std::ptrdiff_t>(to);
    for (auto at = channel.values.begin() + static_cast<std::ptrdiff_t>(from); at != end; ++at) {
        const float v = *at;
        if (!std::isnan(v)) Join(span, any, Span{v, v, v, v});
    }
    return any;
}

// Whole blocks inside the stretch are taken as they are; the rows at its two ends
// one by one.
bool SampleStore::SpanOf(int channel, std::size_t from, std::size_t to, Span& span) const {
    const Channel& c = channels[Index(channel)];
    to = std::min(to, Rows());
    if (from >= to) return false;
    const std::size_t offset = static_cast<std::size_t>(rowsLetGo);
    // The first whole block at or after `from`, and the end of the last whole one.
    const std::size_t firstWhole = std::max((from + offset + BlockRows - 1) / BlockRows, firstBlock + 1);
    const std::size_t endWhole = (to + offset) / BlockRows;
    if (firstWhole >= endWhole) return SpanOfRows(c, from, to, span, false);
    bool any = SpanOfRows(c, from, firstWhole * BlockRows - offset, span, false);
    for (std::size_t b = firstWhole; b < endWhole; ++b) {
        const Block& block = c.blocks[b - firstBlock];
        if (block.any) Join(span, any, block.span);
    }
    return SpanOfRows(c, endWhole * BlockRows - offset, to, span, any);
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
