#pragma once
// Which ports of the port list a unit can appear on. The station watches only these, and the
// doctor reports a fault only on these: the computer's own serial ports (ttyS0, often root's
// alone or the dialout group's) are never a unit's, so what stands in the way of opening them
// stands in the way of nothing.
#include <filesystem>
#include <string>

#include "platform/serial_port.h"

namespace orvel {

// Whether a port is one a unit can appear on: a USB serial device (the system names its
// maker, or its identity (PortIdentity()) its USB address) or a link to a pseudo-terminal (a
// simulated unit). The computer's own serial ports are not.
bool IsUnitPort(const PortInfo& details, bool ptyLink, const std::string& identity);

// The same for the port opened as `path`, its identity read with the device tree under
// `sysRoot`.
bool IsUnitPortAt(const PortInfo& details, const std::filesystem::path& path,
                  const std::filesystem::path& sysRoot = "/sys");

}  // namespace orvel
