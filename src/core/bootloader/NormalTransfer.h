// The normal transfer, which every bootloader of the protocol takes: each block
// erased with 'Y', written in rows with 'P' and read back with 'T', in pieces of
// 128 where a block is larger than a one-byte count. The jobs beside the run (read,
// compare, erase) are made of the same exchanges on one block, so they are here too.
#pragma once

#include "core/bootloader/BlockLoop.h"

#include <cstdint>
#include <functional>

// How a read-back byte is awaited: the run reads each one once, within the port's
// time-out, and counts one that does not come as a difference (-1), unless a stop
// request ends the run there; the other jobs wait for each within WaitReply's bound
// and fail without it.
enum class ByteWait { Once, Bounded };

using TakeByte = std::function<void(std::int32_t address, int byte)>;

// 'T' of the whole block at `block`, each byte handed to `take`. False when an
// exchange failed (told).
bool ReadBlock(Bootloader& boot, const TProcessorLayout& layout, std::int32_t block, ByteWait wait,
               const TakeByte& take);

// 'Y' of the block at `block`; false when it failed (told).
bool EraseBlock(Bootloader& boot, std::int32_t block);

// The blocks of `span` by the protocol's own commands: an erase, the rows and the
// read-back of each, then one byte of every block once more (ProgramRun says why).
// `verifyOk` is cleared by a byte that differs.
FlashOutcome NormalBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                          bool& verifyOk);
