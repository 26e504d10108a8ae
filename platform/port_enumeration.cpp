/*
 * Builds the port list from two sources: the ports QSerialPortInfo reports, and tty* links to live
 * pseudo-terminals in the system and user folders. ListPorts merges the names and lists each once.
 * It resolves each name with ResolvePortName, so its details describe the path that opening it
 * would open. A reported port keeps the system's description only when that resolved path is the
 * location the system gave for it.
 */
#include "platform/port_enumeration.h"

#include <QSerialPortInfo>
#include <system_error>
#include <utility>

#include "platform/port_names.h"

namespace orvel {

namespace {

PortInfo DetailsOf(const QSerialPortInfo& info) {
    PortInfo d;
    d.location = info.systemLocation().toStdString();
    d.description = info.description().toStdString();
    d.manufacturer = info.manufacturer().toStdString();
    d.serialNumber = info.serialNumber().toStdString();
    if (info.hasVendorIdentifier()) d.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) d.productId = info.productIdentifier();
    return d;
}

// A path, and where it leads when it is a link.
PortInfo PathDetails(const std::filesystem::path& path) {
    std::error_code ec;
    PortInfo d;
    d.location = path.string();
    // Not a link, or the check failed: only the path is shown.
    if (!std::filesystem::is_symlink(path, ec) || ec) return d;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    // canonical() fails for a dangling link, and then no target is added.
    if (!ec) d.location += " -> " + target.string();
    return d;
}

}  // namespace

std::vector<SystemPort> QSystemPorts() {
    std::vector<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName().toStdString(), DetailsOf(info)});
    return ports;
}

PortListing ListPorts(const std::vector<SystemPort>& systemPorts, const PortFolders& folders) {
    // emplace keeps the first entry when the system reports a name twice; the pointers stay valid
    // because systemPorts outlives this call.
    std::map<std::string, const PortInfo*> reported;
    std::vector<std::string> found;
    for (const SystemPort& port : systemPorts) {
        reported.emplace(port.name, &port.details);
        found.push_back(port.name);
    }
    // The system's enumeration does not report pseudo-terminals.
    for (std::string& name : PtyLinkNames(folders.system)) found.push_back(std::move(name));
    if (folders.user)
        for (std::string& name : PtyLinkNames(*folders.user)) found.push_back(std::move(name));

    PortListing listing;
    for (std::string& name : found) {
        // A name can appear more than once: reported by the system and found as a link, or found
        // in both folders. Resolution gives the same path each time, so the first sighting is
        // enough.
        if (listing.details.contains(name)) continue;
        const std::filesystem::path location = ResolvePortName(name, folders);
        const auto system = reported.find(name);
        // When resolution picks the user's link over the system entry, the system's description
        // would belong to another file, so the path itself is described.
        PortInfo details = system != reported.end() && system->second->location == location.string()
                               ? *system->second
                               : PathDetails(location);
        listing.details.emplace(name, std::move(details));
        listing.names.push_back(std::move(name));
    }
    return listing;
}

}  // namespace orvel
