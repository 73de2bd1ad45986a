// The fast transfer: whole erase blocks in one turn, and blocks whose flash holds
// the image already left alone. Only Quorvel's own bootloader offers it, and it is
// asked for only when the user has chosen it; the run then asks once, with a short
// wait, and goes on with the normal transfer when the answer is anything else.
//
// Every command comes in the usual frame (ESC, 'z', letter, value high, value low,
// last byte) and is acknowledged with its own letter:
//
//   'V' 0 0 0    the offer: 'V', version, offers (bit 0 'X', bit 1 'H'), erase
//                block size high and low, blocks per 'X', then 'v'
//   'H' a n      for each of the n erase blocks from a its CRC-32K, high byte
//                first; then 'h'. A block is left alone only when its CRC
//                agrees with the image's
//   'X' a n      n erase blocks from a: 'X', then the PC sends the n blocks' bytes
//                and their CRC-32K (high byte first); the bootloader takes them whole,
//                erases, writes the rows, reads them back and answers one status:
//                'x' right; 'r' the CRC of what came was wrong, nothing changed
//                (the PC sends the same again once); 'e' and the CRC read back: a
//                verify error
//
// The run: the board's CRCs of every block of the plan, then the blocks whose CRCs
// differ from the image's, up to BlocksPerTurn in one 'X', with the block
// loop's events for every block; last the CRCs of every block once more, all of
// which must match for the run to count as verified.
#pragma once

#include "core/bootloader/BlockLoop.h"

#include <cstdint>
#include <vector>

// CRC-32K: Koopman's polynomial 0x741B8CD7, taken bit-reversed (0xEB31D82E),
// from all ones, bits least significant first, inverted at the end;
// "123456789" gives 0x2D3DD0AE. Every difference of up to 4 bits is found within
// 1028 bytes (a 1024-byte erase block; 16 blocks of 64 in one 'X' with their
// CRC), and a random one passes with a chance of 2^-32; CRC-32C, the same cost,
// loses the 4 bits beyond 655 bytes (135,684 of the 4-bit differences within
// 1024 bytes pass it). Version 1 of the offer had two CRC-16s
// of one polynomial (in order and reversed) in its place, which a 4-bit
// difference can pass: such a bootloader gets the normal transfer.
std::uint32_t Crc32k(const std::uint8_t* bytes, std::size_t count);

struct FastOffer {
    int version = 0;
    int blocksPerTurn = 0;  // erase blocks in one 'X'
};

enum class FastAnswer {
    Offered,     // the offer fits the layout
    NotOffered,  // '?', silence, or an offer that does not fit: told as a warning
    Failed,      // the prompt did not come (told)
};

// 'V' with the short wait: at most ShortWaitReads empty reads for each byte of
// the answer.
FastAnswer AskFastTransfer(Bootloader& boot, const TProcessorLayout& layout, FastOffer& offer);

// Erase blocks in one 'X' at the programming speed `speed`: what the bootloader
// offers, at most 16, and no more than the line carries in about a second (one
// block at least): 1 at 1200 baud, 3 at 2400, 7 at 4800, 15 at 9600, 16 from
// 19200 on, for blocks of 64 bytes.
int BlocksPerTurn(const FastOffer& offer, std::int32_t blockSize, int speed);

// The blocks of `span` by the fast commands at the programming speed `speed`.
// `verifyOk` is cleared by a verify error or a final CRC that differs; the
// outcome is that of the block loop, or Failed when an exchange failed (told).
FlashOutcome FastBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                        const FastOffer& offer, int speed, bool& verifyOk);
