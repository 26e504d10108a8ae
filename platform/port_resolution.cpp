#include "platform/port_resolution.h"

#include <system_error>

#include "platform/port_names.h"

namespace orvel {

namespace {

// Whether `path` is, or links to, a character device (every serial port is one).
bool LeadsToDevice(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::character && !ec;
}

}  // namespace

std::filesystem::path ResolvePortName(const std::string& name, const PortFolders& folders) {
    if (name.find('/') != std::string::npos) return name;
    const std::filesystem::path system = folders.system / name;
    if (LeadsToDevice(system)) return system;
    if (folders.user && IsPtyLink(*folders.user / name)) return *folders.user / name;
    return system;
}

}  // namespace orvel
