// The HEX loader on arbitrary files: it never reads or writes outside the image,
// and what it reports holds: every cell it changed lies between the lowest and the
// highest address it names, and both lie inside the cells.
#include "FuzzFile.h"

#include "core/bootloader/HexImage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutFile("image.hex", data, size);
    static THexImage image;
    int warnings = 0;
    if (!LoadHexFile(path, image, [&](const std::string& line) {
            if (line.rfind("Warning - ", 0) != 0) fuzz::Fail("a warning that does not say so: " + line);
            ++warnings;
        }))
        fuzz::Fail("a file that exists did not open");
    if (image.HighestAddress < 0 || image.HighestAddress >= THexImage::CellCount)
        fuzz::Fail("HighestAddress outside the cells");
    const bool filled = image.LowestAddress != THexImage::NoLowestAddress;
    if (filled && (image.LowestAddress < 0 || image.LowestAddress >= THexImage::CellCount))
        fuzz::Fail("LowestAddress outside the cells");
    // Outside the addresses reported every cell still holds the 255 of a fresh load.
    static const std::array<std::int16_t, THexImage::CellCount> fresh = [] {
        std::array<std::int16_t, THexImage::CellCount> cells;
        cells.fill(255);
        return cells;
    }();
    const int from = filled ? image.LowestAddress : THexImage::CellCount;
    const int to = filled ? image.HighestAddress + 1 : THexImage::CellCount;
    const std::size_t cell = sizeof image.cells[0];
    if (std::memcmp(image.cells.data(), fresh.data(), static_cast<std::size_t>(from) * cell) != 0 ||
        (to > from && std::memcmp(image.cells.data() + to, fresh.data() + to,
                                  static_cast<std::size_t>(THexImage::CellCount - to) * cell) != 0))
        fuzz::Fail("a cell changed outside the addresses reported");
    (void)warnings;
    return 0;
}
