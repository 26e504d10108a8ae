#pragma once
// What tells one plugging of a serial port from the next. A port's name or path stays the
// same when a unit is swapped for another (/dev/ttyACM0 again), so it says nothing; the
// device node does: the system makes a new one for every plugging.
#include <filesystem>
#include <string>

namespace orvel {

// The identity of what is at `path` now (links followed), as text to compare: the node's
// device and inode numbers, its device number and creation time (the time of its last
// change where the file system keeps no creation time), the link's own entry when `path`
// is a link, and for a USB device its bus address and serial number as the system gives
// them under `sysRoot`. Two lookups give the same text only for the same node of the same
// plugging. Empty when nothing is at `path`.
std::string PortIdentity(const std::string& path, const std::filesystem::path& sysRoot = "/sys");

}  // namespace orvel
