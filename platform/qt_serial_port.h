#pragma once
// The real serial port over QtSerialPort, on the window's thread.
//
// Receive events: QSerialPort's readyRead, with Count = the bytes waiting (at most the
// 4096 of the driver's input queue). Qt does not raise readyRead while a readyRead
// handler runs, so bytes that come in meanwhile are reported by a further event as soon
// as the running one returns.
//
// Writes never wait for the device: what the driver does not take at once stays queued
// and goes out from the event loop, and later writes queue behind it. The fixed write
// time-out of the original platform (2 ms per byte plus 2 ms) has no direct equivalent;
// instead a write is refused (-1) when more than the 4096 bytes of the driver's output
// queue would be waiting, which is what happens when the peer stops reading.
//
// A device that goes away (unplugged, or the peer of a pseudo-terminal closed) makes
// Connected() false; the port stays open for IsOpen() until Close().
#include <QObject>
#include <QSerialPort>
#include <filesystem>
#include <map>

#include "platform/port_enumeration.h"
#include "platform/port_resolution.h"
#include "platform/serial_port.h"

namespace orvel {

// Why an open failed, from Qt's error and the device's path (what is left of it).
OpenError OpenErrorOf(QSerialPort::SerialPortError error, const std::string& location);

class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // QSerialPortInfo's ports plus the links tty* to pseudo-terminals (virtual ports made
    // by socat or the unit simulator) in /dev and in the user's port folder, sorted
    // case-insensitively; nullopt when there is no port at all (see ListPorts()).
    std::optional<std::vector<std::string>> EnumPorts() override;
    PortInfo PortDetails(const std::string& name) const override;
    // A bare name (ttyACM0, or a link's name) means what ResolvePortName() makes of it: the
    // device in /dev, else the user's link to a pseudo-terminal; a path is used as is.
    void SetPortName(const std::string& name) override { name_ = name; }
    std::string PortName() const override { return name_; }
    void SetCustomBaudRate(int32_t bitsPerSecond) override { baud_ = bitsPerSecond; }
    // Fails only when the device cannot be opened. Settings the device refuses (a
    // custom rate or modem lines on a pseudo-terminal) are left as the device has them.
    bool Open() override;
    OpenError LastOpenError() const override { return openError_; }
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Connected() const override;
    void ClearBuffers() override;
    int Write(std::span<const uint8_t> bytes) override;
    int Read(uint8_t* dst, int count) override;
    void RedeliverPending() override;
    // The open descriptor's device is /dev/pts/N (on Linux; never elsewhere).
    bool IsPseudoTerminal() const override;
    std::string DeviceIdentity() const override;
    // The path a port name opens (see ResolvePortName), for a name of the list or a path.
    std::string PathOf(const std::string& name) const { return ResolvePortName(name, Folders()).string(); }

    // Bytes received and not read yet (what the next receive event will report).
    qint64 BytesWaiting() const;
    // Bytes written that the driver has not taken yet; they go out from the event loop.
    qint64 BytesQueued() const { return port_.isOpen() ? port_.bytesToWrite() : 0; }

    // Tests: the user's port links are looked for in `dir` instead of the user's folder
    // (still only when no other user can write it).
    void SetUserPortDir(std::filesystem::path dir) { userPortDir_ = std::move(dir); }
    // Tests: `dir` stands in for /dev, and the system's ports are those `source` gives
    // instead of QSerialPortInfo's, so the list does not depend on the machine's ports.
    void SetSystemPortDir(std::filesystem::path dir) { systemPortDir_ = std::move(dir); }
    void SetSystemPortSource(SystemPortSource source) { systemPorts_ = std::move(source); }

private:
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    void ReleaseVanishedDevice();
    std::optional<std::filesystem::path> UserPortDir() const;
    PortFolders Folders() const { return {systemPortDir_, UserPortDir()}; }

    QSerialPort port_;
    std::string name_;
    std::string location_;  // the path the open port was opened on
    std::optional<std::filesystem::path> userPortDir_;  // unset: the user's own folder
    std::filesystem::path systemPortDir_{"/dev"};
    SystemPortSource systemPorts_;                      // unset: QSystemPorts()
    std::map<std::string, PortInfo> details_;           // of the ports last listed
    OpenError openError_ = OpenError::None;
    int32_t baud_ = 3686400;
    bool open_ = false;         // from a successful Open() until Close()
    bool configuring_ = false;  // inside Open(): refused settings are not a vanished device
    bool vanished_ = false;
    bool releaseQueued_ = false;
    bool inRx_ = false;
    qint64 readInEvent_ = 0;
};

}  // namespace orvel
