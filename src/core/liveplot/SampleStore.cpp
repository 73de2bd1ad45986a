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

// Inline: Add takes every value through it.
inline int SampleStore::ChannelOf(const SampleValue& value, std::size_t place, std::size_t& bare) {
    if (value.channel.empty()) {
        // A place is looked up by its name once; from then on its channel is known.
        const std::size_t at = bare++;
        if (at < placeChannels.size() && placeChannels[at] > 0) return placeChannels[at] - 1;
        return PlacedChannel(at);
    }
    // A line's values mostly come in the order of the channels.
    if (place < channels.size() && channels[place].name == value.channel) return static_cast<int>(place);
    return NamedChannel(value.channel);
}

int SampleStore::PlacedChannel(std::size_t place) {
    const int c = NamedChannel(PlaceChannel(place));
    if (c >= 0 && place < placeChannels.size()) placeChannels[place] = static_cast<std::uint8_t>(c + 1);
    return c;
}

std::unique_ptr<SampleStore::Column> SampleStore::EmptyColumn() {
    auto column = std::make_unique<Column>();
    std::fill(std::begin(column->values), std::end(column->values), std::nanf(""));
    return column;
}

// A new channel has no value in the rows before its first.
int SampleStore::NamedChannel(std::string_view name) {
    for (std::size_t c = 0; c < channels.size(); ++c)
        if (channels[c].name == name) return static_cast<int>(c);
    if (channels.size() >= MaxChannels) return -1;
    channels.push_back(Channel{std::string(name), {}});
    for (auto& chunk : chunks) chunk->columns.push_back(EmptyColumn());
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
    const std::size_t slot = SlotOf(rows);
    if ((first + rows) / ChunkRows == chunks.size()) {
        // Each row's slot is written as the row comes, before anything reads it.
        auto& chunk = chunks.emplace_back(std::make_unique_for_overwrite<Chunk>());
        for (std::size_t c = 0; c < channels.size(); ++c) chunk->columns.push_back(std::make_unique_for_overwrite<Column>());
    }
    Chunk& chunk = *chunks.back();
    chunk.times[slot] = row.time;
    for (std::size_t c = 0; c < channels.size(); ++c) chunk.columns[c]->values[slot] = values[c];
    ++rows;
    // A frame reads only whole blocks: one is summed up as its last row comes.
    if (slot % BlockRows != BlockRows - 1) return;
    for (auto& column : chunk.columns) SumUp(column->blocks[slot / BlockRows], column->values + slot + 1 - BlockRows);
}

// The first and last values that are there, then the least and greatest, which
// a missing value (NaN) never is, as it compares false.
void SampleStore::SumUp(Block& block, const float* values) {
    std::size_t first = 0, last = BlockRows;
    while (first < BlockRows && std::isnan(values[first])) ++first;
    block.any = first < BlockRows;
    if (!block.any) return;
    while (std::isnan(values[last - 1])) --last;
    float low = values[first], high = low;
    for (std::size_t s = first; s < last; ++s) {
        low = values[s] < low ? values[s] : low;
        high = values[s] > high ? values[s] : high;
    }
    block.span = Span{values[first], values[last - 1], low, high};
}

// The first chunk may keep slots of rows that have gone; it goes once all have.
void SampleStore::LetGoOldest() {
    const std::size_t count = std::max<std::size_t>(rows / 8, 1);
    first += count;
    rows -= count;
    rowsLetGo += count;
    for (; first >= ChunkRows; first -= ChunkRows) chunks.pop_front();
}

void SampleStore::Clear() { *this = SampleStore{}; }

std::size_t SampleStore::RowAt(double time) const {
    std::size_t low = 0, high = rows;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Time(middle) < time) low = middle + 1;
        else high = middle;
    }
    return low;
}

std::size_t SampleStore::RowAfter(double time) const {
    std::size_t low = 0, high = rows;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Time(middle) <= time) low = middle + 1;
        else high = middle;
    }
    return low;
}

// A block wholly inside the stretch is taken as it is, the rows of one cut by
// the stretch's ends one by one. A block cut by the rows that have gone lies
// partly before the first row, so it is never taken whole.
bool SampleStore::SpanOf(int channel, std::size_t from, std::size_t to, Span& span) const {
    to = std::min(to, rows);
    bool any = false;
    for (std::size_t row = from; row < to;) {
        const Column& column = *ChunkOf(row).columns[Index(channel)];
        const std::size_t slot = SlotOf(row);
        const std::size_t inBlock = std::min(BlockRows - slot % BlockRows, to - row);
        if (inBlock == BlockRows) {
            const Block& block = column.blocks[slot / BlockRows];
            if (block.any) Join(span, any, block.span);
        } else {
            for (std::size_t s = slot; s < slot + inBlock; ++s) {
                const float v = column.values[s];
                if (!std::isnan(v)) Join(span, any, Span{v, v, v, v});
            }
        }
        row += inBlock;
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
        for (int c = 0; c < Channels(); ++c) {
            out += ',';
            const float v = Value(c, row);
            if (!std::isnan(v)) AppendValue(out, v);
        }
        out += "\r\n";
    }
    return out;
}

bool SaveSamplesCsv(const std::string& path, const SampleStore& store, std::string& error) {
    return SaveFileWhole(path, store.CsvText(), error);
}
