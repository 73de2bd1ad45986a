// A processor list line, read by both of its readers: the program's (identification
// and the layout of the run) and the simulated board's (its flash). Neither may
// fail other than as it says; a line the board accepts gives the program the same
// layout; and the board's flash built from it takes erases, writes and reads at
// every edge of its memory and beyond.
#include "core/bootloader/Processor.h"
#include "base/Exception.h"

#include "Flash.h"
#include "Processor.h"

#include "FuzzFile.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    // A list line as the program holds it: no line break, and the board's reader
    // drops trailing blanks that the program's would take as part of the boot field.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.find_first_of("\r\n") != std::string::npos) return 0;

    TProcessorLayout layout;
    bool programTakesIt = true;
    try {
        ApplyProcessorLine(line, layout);
    } catch (const EConvertError&) {
        programTakesIt = false;
    }
    ProcessorStatusText(line.substr(0, line.find('.')), layout);
    const int word = size >= 2 ? data[0] | data[1] << 8 : 0;
    FindProcessorLine({line}, word);

    std::string problem;
    const auto chip = sim::ParseProcessorLine(line, &problem);
    if (!chip) {
        if (problem.empty()) fuzz::Fail("a refused line without a reason");
        return 0;
    }
    if (!programTakesIt) fuzz::Fail("the board takes a line the program refuses");
    if (layout.EraseBlockSize != chip->eraseBlock || layout.WriteRowSize != chip->writeRow ||
        layout.MemorySize != chip->flashSize || layout.BootAreaSize != chip->bootSize)
        fuzz::Fail("the two readings of the line differ");

    // Every edge of the memory: the first block, the end of the boot area, the last
    // block, and the addresses just past the end and at the top of the address space.
    sim::Flash flash(*chip);
    const auto end = static_cast<std::uint32_t>(chip->flashSize);
    const auto block = static_cast<std::uint32_t>(chip->eraseBlock);
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(chip->writeRow), 0x5A);
    for (const std::uint32_t a : {0u, static_cast<std::uint32_t>(chip->bootSize), end - block, end - 1, end,
                                  end + block, 0xFFFFFFFFu - 3}) {
        flash.EraseBlock(a);
        flash.Write(a, row);
        flash.Read(a);
    }
    return 0;
}
