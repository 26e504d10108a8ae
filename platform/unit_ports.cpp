/*
 * Tells a unit's port by any one of three signs: a pseudo-terminal link, a USB vendor id, or "
 * usb=" in its identity text.
 */
#include "platform/unit_ports.h"

#include "platform/port_identity.h"
#include "platform/port_names.h"

namespace orvel {

bool IsUnitPort(const PortInfo& details, bool ptyLink, const std::string& identity) {
    return ptyLink || details.vendorId.has_value() || identity.find(" usb=") != std::string::npos;
}

bool IsUnitPortAt(const PortInfo& details, const std::filesystem::path& path, const std::filesystem::path& sysRoot) {
    return IsUnitPort(details, IsPtyLink(path), PortIdentity(path.string(), sysRoot));
}

}  // namespace orvel
