#pragma once
// What a port name means: the one place that turns a name of the port list into the path
// that is opened. The list describes each name by this too, so the two never disagree.
#include <filesystem>
#include <optional>
#include <string>

namespace orvel {

// The folders a bare port name is looked up in.
struct PortFolders {
    std::filesystem::path system{"/dev"};
    // The user's private folder of port links; none when the user has no such folder.
    std::optional<std::filesystem::path> user;
};

// The path to open for `name`. A name with a '/' is a path and is taken as is. A bare name
// means the system folder's entry when that leads to a device (through any links); else the
// user's link of that name to a live pseudo-terminal; else the system folder's entry
// anyway, which then fails to open as gone. So a stale link left in the system folder (by
// a simulator that was killed) does not hide the user's link of the same name.
std::filesystem::path ResolvePortName(const std::string& name, const PortFolders& folders);

}  // namespace orvel
