// The wave file reader on arbitrary files: a file is loaded whole or changes
// nothing, and a capture loaded from a file is saved as the same bytes and loads
// again as the same capture.
#include "FuzzFile.h"

#include "core/waveform/WaveFile.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutFile("capture.wav", data, size);
    static TWaveCapture capture;
    static TWaveCapture before;
    before = capture;
    switch (LoadWaveFile(path, capture)) {
    case WaveFileResult::NotOpened:
        fuzz::Fail("a file that exists did not open");
    case WaveFileResult::Refused:
        if (std::memcmp(&before, &capture, sizeof capture) != 0) fuzz::Fail("a refused file changed the capture");
        return 0;
    case WaveFileResult::NotACapture:
        if (capture.Marker == 1 || capture.WaveCount != before.WaveCount || capture.WaveLength != before.WaveLength ||
            capture.WaveData != before.WaveData)
            fuzz::Fail("a file that is no capture changed more than the marker");
        return 0;
    case WaveFileResult::Loaded:
        break;
    }
    if (capture.Marker != 1) fuzz::Fail("a loaded capture without its marker");
    const std::string copy = fuzz::Folder() + "/copy.wav";
    std::string error;
    if (!SaveWaveFile(copy, capture, error)) fuzz::Fail("a loaded capture was not saved: " + error);
    const std::string saved = fuzz::GetFile(copy);
    const std::size_t used = 12 + static_cast<std::size_t>(capture.AnnouncedBytes());
    if (saved.size() != used || std::memcmp(saved.data(), data, used) != 0)
        fuzz::Fail("the saved file differs from what was loaded");
    TWaveCapture again;
    if (LoadWaveFile(copy, again) != WaveFileResult::Loaded || again.Marker != capture.Marker ||
        again.WaveCount != capture.WaveCount || again.WaveLength != capture.WaveLength ||
        std::memcmp(again.WaveData.data(), capture.WaveData.data(), used - 12) != 0)
        fuzz::Fail("the saved file did not load as the same capture");
    return 0;
}
