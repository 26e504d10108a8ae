/*
 * Builds the doctor's inputs from the live system and fills a support bundle request with them,
 * plus the kernel and Qt version text. DoctorContext::Request goes through the context's inputs
 * and redaction functions, so a test that replaces them gets a request built from its fixture.
 */
#include "doctor/doctor_context.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QtGlobal>

#include "app/Unit1.h"
#include "history/unit_history.h"
#include "link/firmware/firmware_image.h"
#include "platform/user_port_dir.h"

namespace orvel {

DoctorInputs SystemDoctorInputs() {
    DoctorInputs in;
    in.systemPorts = QSystemPorts();
    in.userPortDir = FindUserPortDir(CurrentUserPortPlaces());
    in.historyRoot = HistoryRoot();
    in.firmwarePlaceholder = FirmwareIsPlaceholder;
    in.selfPid = ::getpid();
    // Release is appended as a character, e.g. 2, 43 and 'A' give "2.43.A".
    in.toolVersion = std::to_string(ToolVersion.Major) + "." + std::to_string(ToolVersion.Minor) + "." +
                     static_cast<char>(ToolVersion.Release);
    in.now = std::chrono::system_clock::now();
    return in;
}

std::string KernelText() {
    utsname u{};
    // If uname fails, the text "desconhecido" is returned instead.
    if (::uname(&u) != 0) return "desconhecido";
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

std::string QtVersionText() { return std::string(qVersion()) + " (compilado com " + QT_VERSION_STR + ")"; }

BundleRequest DoctorContext::Request() const {
    BundleRequest r;
    r.doctor = inputs();
    // Redaction is built from the same paths the inputs carry.
    r.redaction = redaction(r.doctor.paths);
    r.qtVersion = QtVersionText();
    r.kernel = KernelText();
    return r;
}

}  // namespace orvel
