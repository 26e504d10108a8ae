#pragma once
// What happens on the road with a unit, told to whoever keeps or reports it (the unit
// history, the windowless mode that the production station runs). The window's own
// behaviour never depends on a listener: every call comes after the window has done its
// part, or before a box it would show anyway, and a listener must not start or end jobs
// from inside these calls except where a method says it may.
#include <cstdint>
#include <span>
#include <string>

#include "device/device_info.h"

namespace orvel {

enum class UploadEnd : uint8_t {
    Completed,  // the final block was acknowledged
    GivenUp,    // "ERRO #0x02": no acknowledgement after the last resend
    PortLost,   // "ERRO #0x01": the port was gone at a tick
    Refused,    // the image could not be sent at all (its box has the reason)
};

enum class ReadEnd : uint8_t {
    Complete,  // all of ReadImage has arrived
    GivenUp,   // "ERRO #0x04"
    PortLost,  // "ERRO #0x03"
};

class RoadListener {
public:
    virtual ~RoadListener() = default;
    // Every line added to the main log, `red` when it is written in the error colour.
    virtual void LogLine(const std::string& text, bool red) { (void)text, (void)red; }
    // An information record was handled (not the operation-mode one): DeviceInfo is filled.
    virtual void UnitIdentified(const DeviceInfo& info) { (void)info; }
    // An upload job (command 1 firmware, 6 configuration) is about to send its first block;
    // `image` is what it sends.
    virtual void UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) { (void)jobCode, (void)image; }
    // The job ended; `reason` is the text of the box the window shows (empty when completed).
    virtual void UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) {
        (void)jobCode, (void)how, (void)reason;
    }
    // The read-back got the unit's image (valid or not), before it is tested and before
    // anything may overwrite it.
    virtual void ImageRead(std::span<const uint8_t> image) { (void)image; }
    // The read-back found the unit's configuration wanting and has put a preset in the
    // editor: the configuration upload that starts next is its repair, not a write the
    // technician asked for.
    virtual void RepairStarting() {}
    // A configuration read ended. With Complete, returning true takes the image: the
    // window's read-back (check and repair) does not run for it. A listener may start a
    // job from here when it takes the image.
    virtual bool ReadEnded(ReadEnd how, const std::string& reason) {
        (void)how, (void)reason;
        return false;
    }
};

}  // namespace orvel
