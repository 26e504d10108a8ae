#pragma once
// The tool's or the unit's end of a pseudo-terminal link through plain POSIX I/O.
#include <cstdint>
#include <span>
#include <string>

namespace orvel::sim {

// Opens a terminal non-blocking in raw mode (no echo, no line editing, no byte
// translation); -1 when it cannot be opened.
int OpenRawTerminal(const std::string& path);

// Writes all bytes to a non-blocking descriptor, waiting up to waitMs each time the
// queue is full; false when the descriptor fails or does not take them in time.
bool WriteAll(int fd, std::span<const uint8_t> bytes, int waitMs);

}  // namespace orvel::sim
