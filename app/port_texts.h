#pragma once
// What the window tells of a serial port: the log line of a failed opening and the tooltip
// of an item of the port list.
#include <string>

#include "platform/serial_port.h"

namespace orvel {

// The log line for a port `name` that would not open: the cause and, where there is one,
// the fix.
std::string OpenFailureLine(OpenError error, const std::string& name);

// One line per thing the system knows of the port (empty fields left out); empty when it
// knows nothing.
std::string PortToolTip(const PortInfo& info);

}  // namespace orvel
