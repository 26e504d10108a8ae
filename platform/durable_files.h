#pragma once
// What every writer of the files the tool keeps needs so that a crash, a kill or a power
// cut leaves nothing wrong behind: syncing the folder that holds a name just made or
// replaced, and removing the temporary files that a killed write of our own left. Plain
// C++ and POSIX.
#include <sys/types.h>

#include <functional>
#include <string>

namespace orvel {

// The system call that makes a file's or a folder's content durable (fsync). Tests replace
// it to see what was synced, and in which order.
using SyncCall = std::function<int(int fd)>;
int SystemSync(int fd);

// Syncs `folder` itself, so that a name just made, replaced or removed in it survives a
// power cut. Returns 0, or the errno of the failure.
int SyncFolder(const std::string& folder, const SyncCall& sync = SystemSync);

// The folder part of `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// A temporary file is ours to remove only when no live writer holds it: each writer keeps
// an exclusive lock on its temporary while it writes (LockTemporary), and a fresh one may
// not be locked yet, so only one untouched for this long counts as left behind.
constexpr int kStaleTemporarySeconds = 10;

// Takes the writer's lock on the temporary it has just made (fd). Returns 0 or errno.
int LockTemporary(int fd);

// Removes from `folder` every regular file of ours whose name `isOurs` accepts, that no
// writer holds and that nobody touched for kStaleTemporarySeconds. Returns how many went.
// Anything it cannot open, lock or remove is left alone.
int RemoveStaleTemporaries(const std::string& folder, const std::function<bool(const std::string& name)>& isOurs);

}  // namespace orvel
