#include "platform/port_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <system_error>

namespace orvel {

namespace {

std::string Time(const statx_timestamp& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); }

// The first line of a small attribute file of the system's device tree; empty when absent.
std::string Attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// A USB device's bus, address (new at every plugging) and serial number, found from the
// character device's entry in the device tree, up through its parents.
std::string UsbPart(unsigned major, unsigned minor, const std::filesystem::path& sysRoot) {
    std::error_code error;
    const auto entry = sysRoot / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor));
    std::filesystem::path dir = std::filesystem::canonical(entry, error);
    if (error) return {};
    const auto root = std::filesystem::canonical(sysRoot, error);
    if (error) return {};
    for (; dir.has_relative_path() && dir != root; dir = dir.parent_path()) {
        if (!std::filesystem::exists(dir / "busnum", error) || !std::filesystem::exists(dir / "devnum", error))
            continue;
        std::string part = " usb=" + Attribute(dir / "busnum") + "." + Attribute(dir / "devnum");
        if (const std::string serial = Attribute(dir / "serial"); !serial.empty()) part += " serial=" + serial;
        return part;
    }
    return {};
}

}  // namespace

std::string PortIdentity(const std::string& path, const std::filesystem::path& sysRoot) {
    struct statx node {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &node) != 0) return {};
    // devtmpfs keeps a creation time; a pseudo-terminal's file system does not, and its
    // node's change time is set when it is made and given to its owner.
    const bool born = (node.stx_mask & STATX_BTIME) != 0;
    std::string identity = "node=" + std::to_string(node.stx_dev_major) + ":" + std::to_string(node.stx_dev_minor) +
                           "/" + std::to_string(node.stx_ino) + " rdev=" + std::to_string(node.stx_rdev_major) + ":" +
                           std::to_string(node.stx_rdev_minor) + (born ? " born=" : " changed=") +
                           Time(born ? node.stx_btime : node.stx_ctime);
    struct statx link {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &link) == 0 &&
        S_ISLNK(link.stx_mode)) {
        // A link made again (a simulator restarted, a by-path name of a new plugging).
        const bool linkBorn = (link.stx_mask & STATX_BTIME) != 0;
        identity += " link=" + std::to_string(link.stx_ino) + "@" + Time(linkBorn ? link.stx_btime : link.stx_ctime);
    }
    if (S_ISCHR(node.stx_mode)) identity += UsbPart(node.stx_rdev_major, node.stx_rdev_minor, sysRoot);
    return identity;
}

}  // namespace orvel
