#pragma once
// What the doctor and the support bundle read: the real system unless a test points them at a
// fixture, and, in the window, the log since the window started (a road listener it owns).
#include <functional>
#include <string>

#include "doctor/doctor.h"
#include "doctor/session_log.h"
#include "doctor/support_bundle.h"

namespace orvel {

// The real system: /dev, /proc, /etc, udev, the ports Qt finds, the user's port folder and
// data folder, this build's firmware and version.
DoctorInputs SystemDoctorInputs();

// "Linux 6.1.0-18-amd64 #1 SMP ... x86_64".
std::string KernelText();
// "6.4.2 (compilado com 6.4.2)".
std::string QtVersionText();

// A bundle request from the real system (or the context's fixture), without the window's parts.
class DoctorContext : public RoadListener {
public:
    std::function<DoctorInputs()> inputs = SystemDoctorInputs;
    std::function<Redaction(const SystemPaths&)> redaction = CurrentRedaction;
    SessionLog log;

    void LogLine(const std::string& text, bool red) override { log.LogLine(text, red); }
    BundleRequest Request() const;
};

}  // namespace orvel
