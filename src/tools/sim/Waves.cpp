#include "Waves.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace sim {
namespace {

constexpr int TriggerLevel = 128;

class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed | 1u) {}
    double Next() {  // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    std::uint32_t state;
};

std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

Wave Acquire(const std::function<std::uint8_t(long)>& signal, int amplitudeIndex, int timeIndex) {
    std::uint8_t ring[RingSamples];
    long n = 0;
    // Fill the ring first: the trigger is only armed once it holds a full history.
    for (; n < RingSamples; ++n) ring[n % RingSamples] = signal(n);
    std::uint8_t previous = ring[(n - 1) % RingSamples];
    for (;; ++n) {
        const std::uint8_t s = signal(n);
        if (previous < TriggerLevel && s >= TriggerLevel) break;
        ring[n % RingSamples] = s;
        previous = s;
    }
    Wave wave(WaveStride, 0);
    wave[0] = static_cast<std::uint8_t>(n % RingSamples);  // the oldest sample's slot
    wave[1] = static_cast<std::uint8_t>(amplitudeIndex);
    wave[2] = static_cast<std::uint8_t>(timeIndex);
    for (int i = 0; i < RingSamples; ++i) wave[3 + i] = ring[i];
    for (int k = 0; k < AfterTrigger; ++k) wave[3 + RingSamples + k] = signal(n + k);
    return wave;
}

}  // namespace

std::vector<Wave> MakeCapture(unsigned sequence) {
    using std::numbers::pi;
    const double phase = 0.37 * sequence;
    const double start = 300.0 + 37.0 * (sequence % 11);  // where sampling began, in samples
    std::vector<Wave> waves;

    const double sinePeriod = 96.0 + 8.0 * (sequence % 5);
    waves.push_back(Acquire([&](long n) {
        return Clamp(128.0 + 100.0 * std::sin(2 * pi * (n + start) / sinePeriod + phase));
    }, 3, 5));

    const long squarePeriod = 128;
    waves.push_back(Acquire([&](long n) {
        return static_cast<std::uint8_t>(((n + static_cast<long>(start)) % squarePeriod) < squarePeriod / 2 ? 220 : 36);
    }, 2, 6));

    // Noise is drawn into a table first, so that the trigger search and the
    // recording read the same samples.
    std::vector<std::uint8_t> noise(4096);
    Noise source(0x9E3779B9u + sequence);
    for (auto& s : noise) s = Clamp(128.0 + 90.0 * source.Next());
    waves.push_back(Acquire([&](long n) { return noise[static_cast<std::size_t>(n) % noise.size()]; }, 4, 2));

    std::vector<std::uint8_t> noisySine(4096);
    Noise hiss(0x85EBCA6Bu + sequence);
    for (std::size_t n = 0; n < noisySine.size(); ++n)
        noisySine[n] = Clamp(128.0 + 80.0 * std::sin(2 * pi * (n + start) / 200.0) + 20.0 * hiss.Next());
    waves.push_back(Acquire([&](long n) { return noisySine[static_cast<std::size_t>(n) % noisySine.size()]; }, 1, 9));
    return waves;
}

std::vector<std::uint8_t> CaptureFrame(const std::vector<Wave>& waves) {
    std::vector<std::uint8_t> frame{'r', 1, static_cast<std::uint8_t>(waves.size()),
                                    static_cast<std::uint8_t>(WaveStride >> 8),
                                    static_cast<std::uint8_t>(WaveStride & 0xFF)};
    for (const auto& wave : waves) frame.insert(frame.end(), wave.begin(), wave.end());
    return frame;
}

}  // namespace sim
