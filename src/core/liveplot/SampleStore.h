// The rows of samples the live plot has taken: one time a row and one column of
// values a channel, a value missing (NaN) where the row has none for it. Channels
// are made in the order their first value comes, up to MaxChannels; a value of a
// further channel is counted and passed over.
//
// The memory stays bounded: once the kept rows would take more than MaxBytes, the
// oldest eighth of them goes, counted. A row costs 8 bytes and 4 a channel, kept
// in chunks of ChunkRows rows that are given back as the oldest rows go, so that
// 8 channels keep about a million rows (over 17 minutes at 1,000 a second) in
// about 40 MB.
#pragma once

#include "core/liveplot/Samples.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SampleStore {
public:
    static constexpr int MaxChannels = 16;
    static constexpr std::size_t MaxBytes = std::size_t{40} << 20;

    void Add(const SampleRow& row);
    // Every row and channel gone, the counts back at 0.
    void Clear();

    std::size_t Rows() const { return rows; }
    double Time(std::size_t row) const { return ChunkOf(row).times[SlotOf(row)]; }
    int Channels() const { return static_cast<int>(channels.size()); }
    const std::string& Name(int channel) const { return channels[Index(channel)].name; }
    const std::string& Unit(int channel) const { return channels[Index(channel)].unit; }
    // NaN where the row holds no value of the channel.
    float Value(int channel, std::size_t row) const {
        return ChunkOf(row).columns[Index(channel)]->values[SlotOf(row)];
    }
    // The channel's last value; NaN before its first.
    double Latest(int channel) const { return channels[Index(channel)].latest; }

    // Every value taken, kept or since let go; the values of channels beyond the
    // sixteenth; the rows let go for memory.
    std::uint64_t SamplesTaken() const { return samplesTaken; }
    std::uint64_t SamplesPassedOver() const { return samplesPassedOver; }
    std::uint64_t RowsLetGo() const { return rowsLetGo; }
    // What the kept rows take, as the bound counts it.
    std::size_t Bytes() const { return Rows() * RowBytes(); }

    // The first kept row whose time is `time` or later, and the first whose time is
    // later; Rows() when none is.
    std::size_t RowAt(double time) const;
    std::size_t RowAfter(double time) const;

    // The values of one channel in a stretch of rows: the first and last in time,
    // the least and greatest.
    struct Span {
        float first = 0, last = 0, low = 0, high = 0;
    };
    // Of rows [from, to); false when none of them holds a value of `channel`.
    bool SpanOf(int channel, std::size_t from, std::size_t to, Span& span) const;

    // Every kept row as CSV: "time,<name> [<unit>],...", then a line a row, the time
    // in seconds from the first row's to the microsecond, a missing value empty.
    std::string CsvText() const;

private:
    // The values of BlockRows rows in a row, by their number since the first row
    // ever: what a frame needs of them without reading each. Summed up once its
    // last row is in.
    static constexpr std::size_t BlockRows = 64;
    static constexpr std::size_t ChunkRows = 64 * BlockRows;
    struct Block {
        bool any = false;
        Span span;
    };
    // A channel's values in a chunk, and their blocks.
    struct Column {
        float values[ChunkRows];
        Block blocks[ChunkRows / BlockRows];
    };
    // The rows numbered [k * ChunkRows, (k + 1) * ChunkRows) since the first row
    // ever, each channel's values side by side, so that a row is stored by its slot.
    struct Chunk {
        double times[ChunkRows];
        std::vector<std::unique_ptr<Column>> columns;  // a channel each
    };
    struct Channel {
        std::string name;
        std::string unit;
        double latest = std::nan("");
    };
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }
    std::size_t RowBytes() const { return sizeof(double) + sizeof(float) * channels.size(); }
    // Row `row` stands in chunks[(first + row) / ChunkRows] at slot (first + row) % ChunkRows.
    const Chunk& ChunkOf(std::size_t row) const { return *chunks[(first + row) / ChunkRows]; }
    std::size_t SlotOf(std::size_t row) const { return (first + row) % ChunkRows; }
    // A new channel's column in a chunk that has rows: every value missing.
    static std::unique_ptr<Column> EmptyColumn();
    // The block of the BlockRows `values`.
    static void SumUp(Block& block, const float* values);
    // The channel of the value at `place` on its line, made when it is new; -1
    // beyond MaxChannels. `bare` counts the line's values without a name so far.
    int ChannelOf(const SampleValue& value, std::size_t place, std::size_t& bare);
    // The channel of the place's name, kept for the place.
    int PlacedChannel(std::size_t place);
    // The channel of that name, made when it is new; -1 beyond MaxChannels.
    int NamedChannel(std::string_view name);
    void LetGoOldest();

    std::deque<std::unique_ptr<Chunk>> chunks;
    std::size_t first = 0;  // the slot of the first kept row in chunks.front()
    std::size_t rows = 0;
    std::vector<Channel> channels;
    // The channel + 1 of each place of a line's values without a name; 0 until
    // the place's first value.
    std::array<std::uint8_t, SampleParser::MaxLineValues> placeChannels{};
    std::uint64_t samplesTaken = 0;
    std::uint64_t samplesPassedOver = 0;
    std::uint64_t rowsLetGo = 0;
};

// Saves CsvText() whole or not at all (base/SafeFile.h); false with `error` set.
bool SaveSamplesCsv(const std::string& path, const SampleStore& store, std::string& error);
