/*
 * Checks how a processor line is parsed into sizes and a key, and how the flash built from it
 * behaves when read, written and erased. The flash tests take a new flash from one helper, so no
 * test sees another's writes. They probe the edges where the rules change: erase-block borders,
 * the end of the boot area and the end of the memory.
 */
#include <gtest/gtest.h>

#include "Flash.h"

namespace {

sim::Flash Default() { return sim::Flash(*sim::ParseProcessorLine(sim::DefaultProcessorLine)); }

}  // namespace

TEST(Processor, ReadsTheFieldsOfALine) {
    const auto p = sim::ParseProcessorLine("PIC18F4520.108,64:32;32-2048\r\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "PIC18F4520");
    EXPECT_EQ(p->key, 0x108u);
    EXPECT_EQ(p->eraseBlock, 64);
    EXPECT_EQ(p->writeRow, 32);
    // The line gives the memory in KiB but the boot area in bytes: 32 becomes 32 * 1024 = 32768,
    // while 2048 stays as it is.
    EXPECT_EQ(p->flashSize, 32768);
    EXPECT_EQ(p->bootSize, 2048);
    // The identification key the program derives from the ID word leads back here.
    EXPECT_EQ((p->DeviceId() >> 4) & 0xFFE, 0x108);
}

TEST(Processor, RefusesMalformedLines) {
    for (const char* line : {"", "PIC18F4520", "PIC.108,64:32;32", "PIC.1080,64:32;32-2048",
                             "PIC.10G,64:32;32-2048", "PIC.108,60:32;32-2048", "PIC.108,64:128;32-2048",
                             "PIC.108,64:32;x-2048", "PIC.108,64:32;2-4096", ".108,64:32;32-2048"})
        EXPECT_FALSE(sim::ParseProcessorLine(line)) << line;
}

TEST(Flash, StartsErasedAboveTheBootArea) {
    auto flash = Default();
    EXPECT_EQ(flash.Read(2048), 0xFF);
    EXPECT_EQ(flash.Read(32767), 0xFF);
    EXPECT_EQ(flash.ApplicationSize(), 0u);
}

TEST(Flash, WritingOnlyClearsBitsAndErasingRestoresABlock) {
    auto flash = Default();
    flash.Write(0x1000, {0xF0, 0x5A});
    flash.Write(0x1000, {0x0F, 0xFF});
    EXPECT_EQ(flash.Read(0x1000), 0x00);  // 0xF0 AND 0x0F
    EXPECT_EQ(flash.Read(0x1001), 0x5A);
    flash.Write(0x103F, {0x12});
    flash.EraseBlock(0x1010);  // any address inside erases the whole 64-byte block
    for (std::uint32_t a = 0x1000; a < 0x1040; ++a) ASSERT_EQ(flash.Read(a), 0xFF) << a;
    flash.Write(0x1040, {0x77});
    // 0x103F is the last byte of the block 0x1000 to 0x103F, so an erase reaching one byte too far
    // would turn 0x77 into 0xFF.
    flash.EraseBlock(0x103F);
    EXPECT_EQ(flash.Read(0x1040), 0x77);  // the next block is untouched
}

TEST(Flash, TheBootAreaIsProtected) {
    auto flash = Default();
    const std::uint8_t before = flash.Read(0x07FF);
    flash.EraseBlock(0x07C0);
    // Two bytes straddle the border at 0x0800: the first is dropped, the second still lands.
    flash.Write(0x07FF, {0x00, 0x00});
    EXPECT_EQ(flash.Read(0x07FF), before);
    EXPECT_EQ(flash.Read(0x0800), 0x00);  // the write's second byte lies outside
}

TEST(Flash, DeviceIdAndUnimplementedMemory) {
    auto flash = Default();
    const std::uint16_t id = flash.Chip().DeviceId();
    EXPECT_EQ(flash.Read(0x3FFFFE), id & 0xFF);
    EXPECT_EQ(flash.Read(0x3FFFFF), id >> 8);
    EXPECT_EQ(flash.Read(0x8000), 0x00);
    flash.Write(0x8000, {0x00});
    flash.EraseBlock(0x8000);
    EXPECT_EQ(flash.Read(0x8000), 0x00);
}

TEST(Flash, ApplicationSizeAndChecksum) {
    auto flash = Default();
    flash.Write(0x0800, {0x01, 0x02});
    flash.Write(0x0900, {0x10});
    // The size runs from 0x0800 through the last written byte: 0x0901 - 0x0800 = 0x101, of which 3
    // are written and 0xFE erased.
    EXPECT_EQ(flash.ApplicationSize(), 0x101u);
    // Erased cells in between count as 0xFF.
    EXPECT_EQ(flash.ApplicationChecksum(), static_cast<std::uint16_t>(1 + 2 + 0x10 + 0xFE * 0xFF));
}
