#pragma once
// Reading and writing files the user chose, with the reasons of a failure worded for the
// technician's message box.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel {

// Writes `bytes` to `path` (UTF-8) through a temporary file that replaces the target only
// once everything is written, so a failure leaves an earlier file as it was and never a
// partial one. Returns nullopt on success, otherwise why it failed.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

struct FileHead {
    std::vector<uint8_t> bytes;  // at most the limit asked for
    uint64_t size = 0;           // the whole file's size (at least bytes.size())
    std::optional<std::string> error;  // set when the file could not be read
};

// Reads at most `limit` bytes from the start of the file at `path`.
FileHead ReadFileHead(const std::string& path, size_t limit);

}  // namespace orvel
