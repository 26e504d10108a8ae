#pragma once
// Reading and writing files the user chose, with the reasons of a failure worded for the
// technician's message box.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel {

// The system calls of a write. Tests replace them to fail a step as a full disk or a
// refusing system would; each returns what the system call does and sets errno.
struct FileWriteCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
    // The calls of the system itself.
    static FileWriteCalls System();
};

// Writes `bytes` to `path` (UTF-8) through a temporary file in the same folder that
// replaces the target only once everything is written and synced, so a failure leaves an
// earlier file as it was and never a partial one; the folder is synced after the rename, so
// the new file also survives a power cut. A replaced file keeps its mode, and its owner and
// group where the process may give them. A link is followed to the file it names. The
// temporaries a killed write of the same file left (".NAME.NNNNNN.tmp") are removed.
// `calls.fsync` syncs the file, then the folder.
// Returns nullopt on success, otherwise the reason in the technician's words (the
// system's own text where there are no such words).
std::optional<std::string> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                                               const FileWriteCalls& calls = FileWriteCalls::System());

struct FileHead {
    std::vector<uint8_t> bytes;  // at most the limit asked for
    uint64_t size = 0;           // the whole file's size (at least bytes.size())
    std::optional<std::string> error;  // set when the file could not be read
};

// Reads at most `limit` bytes from the start of the regular file at `path` (links
// followed). Anything else (a folder, a pipe, a device, a socket) is refused with its
// reason without being opened for reading, so it can never block the caller.
FileHead ReadFileHead(const std::string& path, size_t limit);

}  // namespace orvel
