// Reading a whole file into memory, its size known before a byte is read: the one way every program
// reads the DVI, PK, TFM, TrueType and configuration files it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// The largest file ReadWholeFile takes unless told otherwise: a DVI offset is a signed 32-bit number.
inline constexpr uint64_t kMaxFileSize = 0x7fffffff;

// Reads a whole regular file into `out`, its size known before a byte is read. Gives false (and leaves
// `out` empty) when the file cannot be opened or read, is not a regular file (a device, a FIFO or a
// folder could be endless), or is larger than `limit` bytes; `error` then says which, in the system's
// words where the system gave the reason.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* error = nullptr,
                   uint64_t limit = kMaxFileSize);

}  // namespace io
