#include "platform/qt_serial_port.h"

#include <QTimer>
#include <algorithm>
#include <string_view>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/port_identity.h"
#include "platform/port_names.h"
#include "platform/port_resolution.h"
#include "platform/user_port_dir.h"

namespace orvel {

namespace {
constexpr qint64 kDriverQueueBytes = 4096;  // input and output queue of the original driver

// Whether the device behind an open descriptor has hung up (unplugged, pty peer gone).
bool HungUp([[maybe_unused]] qintptr handle) {
#if defined(Q_OS_UNIX)
    pollfd p{static_cast<int>(handle), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

// Hands the driver what it takes of `bytes` now; 0 when it takes nothing or fails, so that
// QSerialPort tries the bytes itself and reports any failure the way it always does.
qint64 WriteToDriver([[maybe_unused]] qintptr handle, [[maybe_unused]] std::span<const uint8_t> bytes) {
#if defined(Q_OS_UNIX)
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
        if (n >= 0) return n;
        if (errno != EINTR) return 0;
    }
#else
    return 0;
#endif
}

}  // namespace

// Qt reports a device that another program holds (exclusive use, or Qt's lock file of
// another Qt program) as a permission error like a refused one; the device's own rights
// tell the two apart.
OpenError OpenErrorOf(QSerialPort::SerialPortError error, const std::string& location) {
#if defined(Q_OS_UNIX)
    if (error == QSerialPort::DeviceNotFoundError) return OpenError::Gone;
    // A link whose device is gone, or a device that went away while opening.
    if (::access(location.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) return OpenError::Gone;
    if (error == QSerialPort::PermissionError)
        return ::access(location.c_str(), R_OK | W_OK) == 0 ? OpenError::Busy : OpenError::PermissionDenied;
#else
    (void)location;
    if (error == QSerialPort::DeviceNotFoundError) return OpenError::Gone;
    if (error == QSerialPort::PermissionError) return OpenError::PermissionDenied;
#endif
    return OpenError::Other;
}

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::OnReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::OnError);
}

QtSerialPort::~QtSerialPort() {
    rx_ = nullptr;
    port_.close();
}

std::optional<std::vector<std::string>> QtSerialPort::EnumPorts() {
    PortListing listing = ListPorts(systemPorts_ ? systemPorts_() : QSystemPorts(), Folders());
    details_ = std::move(listing.details);
    return PortListOrNone(std::move(listing.names));
}

PortInfo QtSerialPort::PortDetails(const std::string& name) const {
    const auto it = details_.find(name);
    return it == details_.end() ? PortInfo{} : it->second;
}

std::optional<std::filesystem::path> QtSerialPort::UserPortDir() const {
    if (!userPortDir_) return FindUserPortDir(CurrentUserPortPlaces());
    if (!PrivateDirProblem(*userPortDir_, geteuid()).empty()) return std::nullopt;
    return userPortDir_;
}

bool QtSerialPort::Open() {
    if (open_) {
        openError_ = OpenError::Other;
        return false;
    }
    const std::string location = ResolvePortName(name_, Folders()).string();
    port_.setPortName(QString::fromStdString(location));
    // QSerialPort applies its stored settings while opening and fails the open when one
    // is refused; open with standard ones, then ask for ours.
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(0);
    configuring_ = true;
    const bool opened = port_.open(QIODevice::ReadWrite);
    if (opened) {
        // A pseudo-terminal has no modem lines and may refuse the custom rate; the port
        // still carries bytes, so a refusal here is no failure to open.
        port_.setBaudRate(baud_);
        port_.setDataTerminalReady(false);
        port_.setRequestToSend(false);
    }
    configuring_ = false;
    openError_ = opened ? OpenError::None : OpenErrorOf(port_.error(), location);
    port_.clearError();
    if (!opened) return false;
    open_ = true;
    vanished_ = false;
    location_ = location;
    return true;
}

void QtSerialPort::Close() {
    open_ = false;
    vanished_ = false;
    if (port_.isOpen()) port_.close();
}

bool QtSerialPort::Connected() const { return open_ && !vanished_ && port_.isOpen(); }

void QtSerialPort::ClearBuffers() {
    if (port_.isOpen()) port_.clear(QSerialPort::AllDirections);
}

int QtSerialPort::Write(std::span<const uint8_t> bytes) {
    if (!Connected()) return -1;
    const auto size = static_cast<qint64>(bytes.size());
    if (port_.bytesToWrite() + size > kDriverQueueBytes) return -1;
    // With nothing queued, straight to the driver: QSerialPort would arm its write
    // notifier for the frame and disarm it once written, two extra wake-ups of the event
    // loop per frame. Queued bytes keep their place: then everything goes through Qt.
    const qint64 direct = port_.bytesToWrite() == 0 ? WriteToDriver(port_.handle(), bytes) : 0;
    if (direct == size) return static_cast<int>(size);
    const qint64 n = port_.write(reinterpret_cast<const char*>(bytes.data()) + direct, size - direct);
    if (n < 0) return direct > 0 ? static_cast<int>(direct) : -1;
    // After a partial write the driver is full: the rest goes out from the event loop.
    if (direct == 0) port_.flush();  // hands the driver what it takes now, without waiting
    return static_cast<int>(direct + n);
}

int QtSerialPort::Read(uint8_t* dst, int count) {
    if (!port_.isOpen() || count <= 0) return 0;
    const qint64 n = port_.read(reinterpret_cast<char*>(dst), count);
    if (n <= 0) return 0;
    readInEvent_ += n;
    return static_cast<int>(n);
}

qint64 QtSerialPort::BytesWaiting() const { return port_.isOpen() ? port_.bytesAvailable() : 0; }

void QtSerialPort::OnReadyRead() {
    if (inRx_) return;
    // Qt holds back readyRead while its handler runs, so whatever arrived meanwhile is
    // reported from here, or it would wait for the next byte from the device.
    while (rx_ && Connected() && port_.bytesAvailable() > 0) {
        const int count = static_cast<int>(std::min(port_.bytesAvailable(), kDriverQueueBytes));
        readInEvent_ = 0;
        inRx_ = true;
        rx_(count);
        inRx_ = false;
        if (readInEvent_ == 0) break;  // a handler that reads nothing would spin here
    }
    if (vanished_ && port_.isOpen()) ReleaseVanishedDevice();
}

void QtSerialPort::RedeliverPending() {
    QTimer::singleShot(0, this, [this] { OnReadyRead(); });
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
    if (configuring_ || !open_ || vanished_ || !port_.isOpen()) return;
    // A hung-up device reads as end of file (ReadError) or fails with EIO (ResourceError);
    // but Qt also reports a full output queue (EAGAIN) as ResourceError, so ask the device.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
    if (!HungUp(port_.handle())) return;
    vanished_ = true;
    // Qt keeps polling a hung-up descriptor; let it go.
    ReleaseVanishedDevice();
}

void QtSerialPort::ReleaseVanishedDevice() {
    if (releaseQueued_) return;
    releaseQueued_ = true;
    // From the event loop: closing inside Qt's own read notification, or inside a
    // receive event, would pull the notifier out from under it.
    QTimer::singleShot(0, this, [this] {
        releaseQueued_ = false;
        if (inRx_) return;  // OnReadyRead asks again once the event has returned
        if (vanished_ && port_.isOpen()) port_.close();
    });
}

std::string QtSerialPort::DeviceIdentity() const { return open_ ? PortIdentity(location_) : std::string(); }

bool QtSerialPort::IsPseudoTerminal() const {
#if defined(Q_OS_UNIX)
    if (!open_ || !port_.isOpen()) return false;
    // The device the descriptor was opened on, whatever links its name went through.
    char device[256];
    if (::ttyname_r(static_cast<int>(port_.handle()), device, sizeof device) != 0) return false;
    // A slave is /dev/pts/N; the multiplexer may live at /dev/pts/ptmx.
    constexpr std::string_view kPts = "/dev/pts/";
    const std::string_view path(device);
    return path.size() > kPts.size() && path.starts_with(kPts) &&
           std::all_of(path.begin() + kPts.size(), path.end(), [](char c) { return c >= '0' && c <= '9'; });
#else
    return false;
#endif
}

}  // namespace orvel
