#pragma once
// The serial port as the link code sees it. The window owns one (`VCP`); the real one runs
// over QtSerialPort, tests use FakeSerialPort. Nothing outside platform/ touches QSerialPort.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel {

// Why the last Open() failed.
enum class OpenError {
    None,              // it did not fail
    PermissionDenied,  // the user may not open the device
    Busy,              // another program holds it
    Gone,              // no such device (unplugged, or a link whose target is gone)
    Other,
};

// What the system knows of a port, for a technician telling several apart; empty texts
// and no ids where it knows nothing.
struct PortInfo {
    std::string location;  // the device's path, or a link's path and target
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    std::optional<uint16_t> vendorId, productId;  // USB
};

class SerialPort {
public:
    // Raised on the window's thread when bytes are waiting; `count` is how many.
    // Never raised again while a previous call is still running; bytes that arrive
    // meanwhile are reported by the next call, soon after it returns.
    using RxHandler = std::function<void(int count)>;

    virtual ~SerialPort() = default;

    // Port names sorted case-insensitively; nullopt when the ports cannot be listed or
    // there is none at all (the list shown then stays as it is).
    virtual std::optional<std::vector<std::string>> EnumPorts() = 0;
    // What is known of a port the last EnumPorts() listed; all empty for any other name.
    virtual PortInfo PortDetails(const std::string& /*name*/) const { return {}; }

    virtual void SetPortName(const std::string& name) = 0;
    virtual std::string PortName() const = 0;
    virtual void SetCustomBaudRate(int32_t bitsPerSecond) = 0;

    // Opens with the fixed settings (8N1, no flow control, DTR/RTS inactive).
    // Returns false when the port cannot be opened (absent, in use, no rights, already
    // open); LastOpenError() tells which.
    virtual bool Open() = 0;
    // Why the last Open() failed; None after a successful one.
    virtual OpenError LastOpenError() const { return OpenError::None; }
    // Closes the port; harmless when it is closed already or has vanished.
    virtual void Close() = 0;
    // True from a successful Open() until Close(), even after the device has vanished:
    // the port still has to be closed then.
    virtual bool IsOpen() const { return Connected(); }
    // False once the port is closed or has vanished (unit unplugged, peer gone).
    virtual bool Connected() const = 0;
    // Discards what the driver holds in its input and output queues.
    virtual void ClearBuffers() = 0;
    // Writes the block in one write; returns the bytes accepted, -1 on failure.
    virtual int Write(std::span<const uint8_t> bytes) = 0;
    // Reads up to `count` waiting bytes into `dst`; returns how many were read (0 if none).
    virtual int Read(uint8_t* dst, int count) = 0;

    // Raises the receive event again, from the event loop, for bytes a handler left unread.
    virtual void RedeliverPending() {}

    void SetRxHandler(RxHandler handler) { rx_ = std::move(handler); }

    // True when the port is open on a pseudo-terminal, i.e. a simulated unit rather than a
    // device; false when it is closed.
    virtual bool IsPseudoTerminal() const = 0;

    // What tells the plugging now open from the next one on the same name (PortIdentity of
    // the device opened); empty when the port is closed or nothing can be told.
    virtual std::string DeviceIdentity() const { return {}; }

protected:
    RxHandler rx_;
};

}  // namespace orvel
