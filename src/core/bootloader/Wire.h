// The bytes of the serial line to the target that carry a meaning of their own.
#pragma once

namespace Wire {
// The bootloader's greeting after a reset: 'O', 'k', line feed. The PC answers
// ESC, the bootloader 'q', and then it waits for commands.
constexpr int GreetingO = 'O';
constexpr int GreetingK = 'k';
constexpr int GreetingEnd = '\n';
constexpr int GreetingAnswered = 'q';

constexpr int Esc = 27;            // attention: the bootloader answers with its prompt
constexpr int Prompt = 'z';        // the bootloader is ready for a command letter
constexpr int SetSpeed = 'B';      // value: divisor 8000000 / speed - 1
constexpr int EraseBlock = 'Y';    // value: block address
constexpr int ProgramRow = 'P';    // value: row address, last: row length, then the data
constexpr int ReadBack = 'T';      // value: start address, last: byte count, then the data
constexpr int UpperAddress = 'S';  // last: bits 16..23 of the addresses that follow
constexpr int RunFirmware = 'C';   // the bootloader starts the application

// The fast transfer, which only Quorvel's own bootloader offers (FastTransfer.h).
constexpr int FastOffer = 'V';     // answer: version, offers, erase block, blocks per 'X', 'v'
constexpr int WriteBlocks = 'X';   // value: first block, last: block count, then the data and CRC
constexpr int BlockCrcs = 'H';     // value: first block, last: block count; answer: a CRC each
constexpr int Unknown = '?';       // the bootloader's answer to a letter it does not know
}  // namespace Wire
