// The wave file: three little-endian 32-bit words (Marker, WaveCount, WaveLength)
// and then the first WaveCount × WaveLength bytes of the data area, nothing else.
//
// Loading is all or nothing. A file whose first word is not 1 only sets Marker to
// that word, so that "Save" writes nothing until the next capture. Of a file that
// announces more data than the area holds, the first 65000 bytes are taken, as a
// receive takes them, so that every capture "Save" writes loads back. A file that
// announces a negative amount of data, or that ends before its header or its data
// (as far as the area reaches) does, is refused and changes nothing at all.
// A load reads only a regular file (see ReadRegularFile), and of it no more than
// the header and the data area; a save writes the file whole or not at all
// (base/SafeFile.h): one that fails leaves the old file as it was.
#pragma once

#include "base/Files.h"
#include "core/waveform/WaveCapture.h"

#include <string>

enum class WaveFileResult {
    NotOpened,    // the file was not read: `problem` tells why
    NotACapture,  // its first word is not 1; Marker took that word
    Refused,      // too short, or its announced data do not fit; nothing changed
    Loaded,       // the capture holds the file's header and data
};

WaveFileResult LoadWaveFile(const std::string& path, TWaveCapture& capture, FileProblem* problem = nullptr);

// The file's bytes for the capture.
std::string WaveFileBytes(const TWaveCapture& capture);

// Writes the capture when Marker is 1. False when it wrote nothing: with `error`
// empty when there is no capture, else set to the system's reason. A capture from
// the target that announced more than the data area holds keeps its header and is
// written with the data area's 65000 bytes.
bool SaveWaveFile(const std::string& path, const TWaveCapture& capture, std::string& error);

// The capture as a table for other tools: a header line, then one
// line per sample position from the first ring sample (-256) to the last (511).
// Columns: the position relative to time zero; when the waves share their sample
// time, the time in microseconds and then one column per wave that starts inside
// the data area, with its samples 0..255; otherwise each wave's column follows a
// time column of its own ("wave1_time_us"). A time column is empty for a sample
// time outside the table.
std::string WaveCsvText(const TWaveCapture& capture);

// Writes that table when Marker is 1; false and `error` as for SaveWaveFile.
bool SaveWaveCsv(const std::string& path, const TWaveCapture& capture, std::string& error);
