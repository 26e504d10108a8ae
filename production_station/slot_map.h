#pragma once
// The bench's slots: the labels printed on it, bound to the hub's physical ports. The system
// names each USB serial port by where it is plugged (/dev/serial/by-path/...), a name that
// stays the same for the same socket of the same hub, while ttyACM numbers follow the order
// of plugging and shift when a unit restarts. Plain C++.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel::station {

// The folder of stable port names when ORVEL_SERIAL_BY_PATH does not say another.
inline constexpr const char* kDefaultByPathFolder = "/dev/serial/by-path";
// ORVEL_SERIAL_BY_PATH, or the default.
std::filesystem::path ByPathFolder();

// One line of a slot map: LABEL=NAME.
struct SlotBinding {
    std::string label;
    // A stable name of the by-path folder, a name of the port list, or a path (with a '/').
    std::string name;
};

// A slot map's text: one LABEL=NAME a line; blanks around either side are dropped; a line
// that is empty or starts with '#' (after blanks) says nothing. A label is at most 16
// characters, none of them a blank, '=' or a control character; a name has no control
// character. The bindings in the file's order; or one line saying what is wrong and on
// which line (an empty label or name, a line without '=', a label or a name given twice, no
// slot at all).
std::variant<std::vector<SlotBinding>, std::string> ParseSlotMap(std::string_view text);

// The map in the file at `path`, read as the station reads every file an option names (a
// regular file, links followed, never a pipe or a device, at most 64 KiB); or one line
// saying why it cannot be used.
std::variant<std::vector<SlotBinding>, std::string> ReadSlotMap(const std::string& path);

// A short label for a stable name that no map labels: the USB path of the hub's socket
// ("pci-0000:00:14.0-usb-0:1.2:1.0" gives "1.2", the interface added when it is not 1.0:
// "1.2:1.2"); the name itself when it holds no USB path.
std::string LabelOfStableName(const std::string& name);

// The labels of `names`, LabelOfStableName's, except that names whose short labels would be
// the same (sockets of two controllers) keep their whole names.
std::vector<std::string> LabelsOfStableNames(const std::vector<std::string>& names);

// The entries of the stable-name folder (links and devices; not hidden ones), sorted; empty
// when the folder is missing or cannot be read.
std::vector<std::string> StableNames(const std::filesystem::path& folder);

// The stable names in `folder` (their whole paths) by the device each points at now (its
// canonical path); a name that points nowhere is left out.
std::map<std::string, std::string> StableNamesByDevice(const std::filesystem::path& folder);

// What the record's port column says of a unit's slot: "A1 ttyACM3" (the label, then the
// device it was on), the device alone without a label, the label alone without a device.
std::string SlotPortText(const std::string& label, const std::string& device);

// The device at `path` (links followed) named as under /dev ("ttyACM3", "pts/4"); empty when
// nothing is there.
std::string DeviceNameOf(const std::filesystem::path& path);

}  // namespace orvel::station
