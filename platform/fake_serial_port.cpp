/*
 * Test serial port that queues fed bytes and hands them to the receive callback rx_ through
 * Deliver, which Feed calls at once and FeedLater and RedeliverPending schedule on the Qt event
 * loop. inRx_ marks a running receive event so that bytes fed inside it are queued instead of
 * delivered nested. readInEvent_ counts what the handler read, so delivery stops once a handler
 * reads nothing.
 */
#include "platform/fake_serial_port.h"

#include <QTimer>

#include "platform/port_names.h"

namespace orvel {

std::optional<std::vector<std::string>> FakeSerialPort::EnumPorts() {
    if (!ports) return std::nullopt;
    return SortPortNames(*ports);
}

PortInfo FakeSerialPort::PortDetails(const std::string& n) const {
    const auto it = details.find(n);
    return it == details.end() ? PortInfo{} : it->second;
}

bool FakeSerialPort::Open() {
    // onOpen runs even when the open then fails, so a test can change failOpen before it is
    // checked.
    if (onOpen) onOpen();
    // Opening a port that is already open fails with OpenError::Other and leaves openCount
    // unchanged.
    if (failOpen || open_) {
        lastOpenError_ = failOpen ? openError : OpenError::Other;
        return false;
    }
    lastOpenError_ = OpenError::None;
    open_ = true;
    // A successful open clears an earlier Vanish, so the port is Connected again.
    vanished_ = false;
    ++openCount;
    return true;
}

void FakeSerialPort::Close() {
    if (inRx_) ++closesInRxEvent;
    // closeCount counts only closes of an open port; every close drops pending input.
    if (open_) ++closeCount;
    open_ = false;
    input_.clear();
}

void FakeSerialPort::ClearBuffers() {
    ++clearCount;
    input_.clear();
}

int FakeSerialPort::Write(std::span<const uint8_t> bytes) {
    // A vanished port fails writes as a closed one does.
    if (failWrite || !Connected()) return -1;
    writes.emplace_back(bytes.begin(), bytes.end());
    if (onWrite) onWrite(writes.back());
    return static_cast<int>(bytes.size());
}

int FakeSerialPort::Read(uint8_t* dst, int count) {
    int n = std::min<int>(count, static_cast<int>(input_.size()));
    // With readLimit 0 every read returns nothing, so Deliver stops after one event and the bytes
    // stay queued.
    if (readLimit >= 0) n = std::min(n, readLimit);
    for (int i = 0; i < n; ++i) {
        dst[i] = input_.front();
        input_.pop_front();
    }
    readInEvent_ += static_cast<size_t>(n);
    return n;
}

void FakeSerialPort::Feed(std::vector<uint8_t> bytes) {
    // Bytes fed to a closed or vanished port are dropped.
    if (!Connected()) return;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    if (!inRx_) Deliver();
}

void FakeSerialPort::FeedLater(std::vector<uint8_t> bytes) {
    QTimer::singleShot(0, &context_, [this, b = std::move(bytes)]() mutable { Feed(std::move(b)); });
}

void FakeSerialPort::RedeliverPending() {
    QTimer::singleShot(0, &context_, [this] {
        // inRx_ is checked when the timer fires, since an event may be running then.
        if (!inRx_) Deliver();
    });
}

void FakeSerialPort::Deliver() {
    // Like the real port: one event per batch of waiting bytes, never nested.
    while (Connected() && !input_.empty() && rx_) {
        readInEvent_ = 0;
        inRx_ = true;
        // The handler is told the size of the whole queue, including bytes an earlier event left
        // unread.
        rx_(static_cast<int>(input_.size()));
        inRx_ = false;
        // Bytes fed during the event wait for the next one; a handler that read
        // nothing would only be called again with the same bytes.
        if (readInEvent_ == 0) break;
    }
}

}  // namespace orvel
