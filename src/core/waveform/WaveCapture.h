// The capture that the waveform window holds: what came from the target or from a
// wave file, and where each wave lies in it.
//
// The data area is a fixed 65000 bytes. WaveCount × WaveLength says how many of
// them a transfer or a file fills, never where a wave lies: wave i always starts at
// i × 1024, and of its 1024 bytes the window reads the first 771 (three header
// bytes, the ring of 256 samples before time zero, the 512 samples after it). Waves
// 0 to 62 lie wholly inside the area; a byte beyond it reads as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int WaveDataSize = 65000;
inline constexpr int WaveStride = 1024;
inline constexpr int RingSamples = 256;       // samples before time zero, held as a ring
inline constexpr int AfterZeroSamples = 512;  // samples from time zero on, in order
inline constexpr int PlotSamples = RingSamples + AfterZeroSamples;

// Offsets inside one wave.
enum TWaveField : int {
    wfRingStart = 0,       // the ring slot that holds the oldest sample, drawn leftmost
    wfAmplitudeIndex = 1,  // row of the amplitude label table
    wfTimeIndex = 2,       // row of the sample-time tables
    wfRing = 3,            // 256 ring slots
    wfAfterZero = wfRing + RingSamples,
};

struct TWaveCapture {
    // 1 while WaveData holds a capture; "Save" writes only then.
    std::int32_t Marker = -1;
    std::int32_t WaveCount = 0;
    // Bytes per wave as announced; with WaveCount it sets how much is received,
    // saved and loaded.
    std::int32_t WaveLength = 0;
    std::array<std::uint8_t, WaveDataSize> WaveData{};

    // Byte `offset` of wave `wave`; 0 where that lies beyond the data area.
    std::uint8_t WaveByte(int wave, int offset) const {
        const long long at = static_cast<long long>(wave) * WaveStride + offset;
        return at >= 0 && at < WaveDataSize ? WaveData[static_cast<std::size_t>(at)] : 0;
    }
    // The sample drawn at position 0..767: the ring from RingStart on, then the
    // samples after time zero.
    std::uint8_t Sample(int wave, int position) const {
        if (position < RingSamples)
            return WaveByte(wave, wfRing + (WaveByte(wave, wfRingStart) + position) % RingSamples);
        return WaveByte(wave, wfAfterZero + position - RingSamples);
    }
    // WaveCount × WaveLength in a range that cannot overflow; negative when either
    // factor is.
    long long AnnouncedBytes() const { return static_cast<long long>(WaveCount) * WaveLength; }
};
