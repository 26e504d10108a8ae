#pragma once
// The user's own folder for virtual serial ports. A user who may not write /dev (anyone
// but root) gets orvel-sim's link there, and the tool lists the links it finds there next
// to those in /dev. Plain C++ and POSIX: the simulator shares it.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace orvel {

// Where a user's port folder may be.
struct UserPortPlaces {
    std::string runtimeDir;          // $XDG_RUNTIME_DIR; empty when unset
    std::filesystem::path fallback;  // used when runtimeDir is unset or not private
    uid_t uid = 0;                   // the user who must own the folder
};

// The places of the user running this program: $XDG_RUNTIME_DIR, else /tmp/orvel-UID.
UserPortPlaces CurrentUserPortPlaces();

// Why `dir` may not hold the port links of `uid`, empty when it may: it must be a folder
// itself (not a link to one), owned by `uid` and writable by nobody else, so that no other
// user can put a link there that the tool would list as this user's port.
std::string PrivateDirProblem(const std::filesystem::path& dir, uid_t uid);

// The user's port folder: runtimeDir when it is an absolute path to a private folder,
// else the fallback when it exists and is private; nullopt when there is none.
std::optional<std::filesystem::path> FindUserPortDir(const UserPortPlaces& places);

// The same, making the fallback (mode 0700) when runtimeDir does not qualify and the
// fallback does not exist yet. Returns what is wrong when no private folder can be had
// (the fallback taken by another user, say).
std::variant<std::filesystem::path, std::string> MakeUserPortDir(const UserPortPlaces& places);

}  // namespace orvel
