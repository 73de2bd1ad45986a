// Waveform captures as the firmware takes them: a signal is sampled continuously
// into a 256-slot ring; when it rises through the trigger level, the ring holds the
// 256 samples before time zero and the next 512 samples are recorded in order.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

inline constexpr int WaveStride = 1024;   // bytes per wave in a capture
inline constexpr int RingSamples = 256;
inline constexpr int AfterTrigger = 512;

// One wave of WaveStride bytes: ring start, amplitude index, time index, the ring,
// the samples from the trigger on, zero padding.
using Wave = std::vector<std::uint8_t>;

// The waves of capture number `sequence` (0, 1, ...): a sine, a square, noise and a
// noisy sine; the phases, frequencies and noise differ from capture to capture but
// are the same for the same sequence number.
std::vector<Wave> MakeCapture(unsigned sequence);

// The transfer frame: 'r', status 1, wave count, wave length high and low, data.
std::vector<std::uint8_t> CaptureFrame(const std::vector<Wave>& waves);

}  // namespace sim
