/*
 * Converts a capture to and from its binary file image, and to a CSV table. A load reads a bounded
 * image into memory, checks the header and the data length against it, and only then touches the
 * caller's capture, apart from the marker of a file that holds none. Saving builds the whole
 * output as a string first and hands it to SaveFileWhole. Load and binary save share one byte
 * count, the announced size clamped to the data area, so their lengths agree.
 */
#include "core/waveform/WaveFile.h"

#include "core/waveform/PlotScale.h"

#include "base/SafeFile.h"

#include <algorithm>

namespace {

// The header's three words, then at most the data area: all a load reads.
constexpr std::size_t LoadBound = 3 * 4 + WaveDataSize;

std::int32_t ToWord(const unsigned char* bytes) {
    // The top byte is widened to unsigned before its shift, because as an int a value of 128 or
    // more would reach the sign bit.
    const std::uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

void AddWord(std::string& bytes, std::int32_t word) {
    const auto value = static_cast<std::uint32_t>(word);
    // Low byte first, whatever the host's byte order: 1000 (0x3E8) becomes E8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
}

// How many bytes of the data area a save writes: what the header announces, as
// far as the area reaches.
std::size_t SavedBytes(const TWaveCapture& capture) {
    // Clamped while still 64-bit, so a negative product gives 0 rather than a huge size_t; 64
    // waves of 1024 announce 65536 and give 65000.
    return static_cast<std::size_t>(std::clamp<long long>(capture.AnnouncedBytes(), 0, WaveDataSize));
}

}  // namespace

WaveFileResult LoadWaveFile(const std::string& path, TWaveCapture& capture, FileProblem* problem) {
    std::string bytes;
    FileProblem why;
    if (!ReadRegularFile(path, LoadBound, BeyondBound::Ignore, bytes, why)) {
        if (problem) *problem = why;
        return WaveFileResult::NotOpened;
    }
    std::size_t at = 0;
    const auto word = [&](std::int32_t& value) {
        // The offset never passes the end, so this unsigned subtraction cannot wrap.
        if (bytes.size() - at < 4) return false;
        value = ToWord(reinterpret_cast<const unsigned char*>(bytes.data() + at));
        at += 4;
        return true;
    };
    std::int32_t marker = 0;
    if (!word(marker)) return WaveFileResult::Refused;
    if (marker != 1) {
        capture.Marker = marker;
        return WaveFileResult::NotACapture;
    }
    TWaveCapture header;
    if (!word(header.WaveCount) || !word(header.WaveLength)) return WaveFileResult::Refused;
    // Has to precede SavedBytes, which would turn a negative amount into 0 and let the file load
    // as empty.
    if (header.AnnouncedBytes() < 0) return WaveFileResult::Refused;
    // Of more than the area holds, the first 65000 bytes, as a receive takes them.
    const std::size_t taken = SavedBytes(header);
    if (bytes.size() - at < taken) return WaveFileResult::Refused;

    // Nothing can be refused from here on. Data area bytes past those taken keep their earlier
    // contents.
    capture.Marker = marker;
    capture.WaveCount = header.WaveCount;
    capture.WaveLength = header.WaveLength;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), taken, capture.WaveData.begin());
    return WaveFileResult::Loaded;
}

std::string WaveFileBytes(const TWaveCapture& capture) {
    std::string bytes;
    AddWord(bytes, capture.Marker);
    AddWord(bytes, capture.WaveCount);
    AddWord(bytes, capture.WaveLength);
    bytes.append(reinterpret_cast<const char*>(capture.WaveData.data()), SavedBytes(capture));
    return bytes;
}

std::string WaveCsvText(const TWaveCapture& capture) {
    // Rounded up to count a wave that only starts inside the area: 66023 / 1024 gives 64, and the
    // missing samples of wave 63 read as 0.
    const int waves = std::clamp(capture.WaveCount, 0, (WaveDataSize + WaveStride - 1) / WaveStride);
    const auto rowOf = [&](int w) {
        const int row = capture.WaveByte(w, wfTimeIndex);
        return row < TimeRows ? row : -1;
    };
    // One time column for the whole table when the waves share their sample time,
    // else one before each wave's own column.
    bool shared = true;
    // Compares the raw index bytes, so two different indices outside the table still count as
    // different times.
    for (int w = 1; w < waves; ++w)
        shared = shared && capture.WaveByte(w, wfTimeIndex) == capture.WaveByte(0, wfTimeIndex);
    const auto time = [](int row, int position) {
        return row < 0 ? std::string()
                       : FormatMicros(static_cast<double>(position) * MicrosPerSample[static_cast<std::size_t>(row)]);
    };

    std::string text = shared ? "position,time_us" : "position";
    for (int w = 0; w < waves; ++w) {
        const std::string name = "wave" + std::to_string(w);
        text += shared ? "," + name : "," + name + "_time_us," + name;
    }
    text += "\r\n";
    for (int k = 0; k < PlotSamples; ++k) {
        const int position = k - RingSamples;
        text += std::to_string(position);
        // Without waves the time cells stay empty, though wave 0's index byte could still be read.
        if (shared) text += ',' + time(waves > 0 ? rowOf(0) : -1, position);
        for (int w = 0; w < waves; ++w) {
            if (!shared) text += ',' + time(rowOf(w), position);
            text += ',' + std::to_string(capture.Sample(w, k));
        }
        text += "\r\n";
    }
    return text;
}

bool SaveWaveFile(const std::string& path, const TWaveCapture& capture, std::string& error) {
    error.clear();
    return capture.Marker == 1 && SaveFileWhole(path, WaveFileBytes(capture), error);
}

bool SaveWaveCsv(const std::string& path, const TWaveCapture& capture, std::string& error) {
    error.clear();
    return capture.Marker == 1 && SaveFileWhole(path, WaveCsvText(capture), error);
}
