#pragma once
// Port list helpers shared by the real serial port and its test double.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// The names in case-insensitive text order (so COM10 comes before COM3); names equal
// but for case keep a stable plain order. Exact duplicates are dropped.
std::vector<std::string> SortPortNames(std::vector<std::string> names);

// Whether `path` is a symbolic link, directly or through further links, to a
// pseudo-terminal slave /dev/pts/N that exists.
bool IsPtyLink(const std::filesystem::path& path);

// The enumeration's answer from the names found: sorted as above, or nullopt when there is
// no port at all, which the port library reports as its error (the list shown then stays).
std::optional<std::vector<std::string>> PortListOrNone(std::vector<std::string> names);

// Names of the entries tty* of `dir` that are symbolic links, directly or through
// further links, to a pseudo-terminal slave /dev/pts/N that exists. Dangling links and
// links to anything else are left out. An unreadable folder gives an empty list.
std::vector<std::string> PtyLinkNames(const std::filesystem::path& dir);

}  // namespace orvel
