// Writing program memory as an Intel HEX file: what a read-back of the board is
// kept in, so that the loader (HexImage.h) reads the same bytes in again.
//
// Records of 16 data bytes on 16-byte boundaries, an extended linear address
// record wherever the data crosses into the next 64 KiB, and the end-of-file
// record. Rows that are wholly 0xFF (erased flash) are left out: a load fills every
// cell with 0xFF first, so the file still loads into the same image, and a
// read-back of a mostly empty part stays small.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of the file for `data` placed at `address`.
std::string HexFileText(std::uint32_t address, const std::vector<std::uint8_t>& data);

// Writes that text to `path` whole or not at all (base/SafeFile.h), so that a
// failure leaves the old file as it was. False with `error` set to the system's
// reason when the file cannot be written.
bool WriteHexFile(const std::string& path, std::uint32_t address, const std::vector<std::uint8_t>& data,
                  std::string& error);
