#pragma once
// The real serial port's list of ports: the ports the system reports, plus the virtual
// ports that it does not report (links tty* to pseudo-terminals, made by socat or the unit
// simulator) in the system's device folder and in the user's port folder.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/port_resolution.h"
#include "platform/serial_port.h"

namespace orvel {

// A serial port as the system reports it.
struct SystemPort {
    std::string name;  // a name in the system folder, such as ttyACM0
    PortInfo details;  // location: the device's path
};

// Where the system's serial ports come from: QSystemPorts() on the real platform, a fixed
// list in tests.
using SystemPortSource = std::function<std::vector<SystemPort>()>;

// The serial ports QSerialPortInfo finds.
std::vector<SystemPort> QSystemPorts();

// The ports found, each name once and in no particular order, and what is known of each.
struct PortListing {
    std::vector<std::string> names;
    std::map<std::string, PortInfo> details;
};

// The system's ports and the links tty* to live pseudo-terminals in both folders. Each
// name is described as ResolvePortName() resolves it, so a name in both folders shows what
// opening it opens: a system port keeps what the system tells of it, any other entry shows
// its path (and a link's target).
PortListing ListPorts(const std::vector<SystemPort>& systemPorts, const PortFolders& folders);

}  // namespace orvel
