#pragma once
// The doctor: looks for what keeps a unit's port from working on this machine and says, one
// line per check, what it found and the exact fix. Every serial port of the port list (can
// this user open it, and if not why; is another process holding it; only a port a unit can
// appear on, as IsUnitPort() decides for the station too, can fail), ModemManager, brltty,
// stale port links, the unit history's folder and the firmware this build carries. Reads the
// system only through DoctorInputs, so a test builds each situation as a small fixture.
// Plain C++ and POSIX.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doctor/system_view.h"
#include "platform/port_enumeration.h"

namespace orvel {

enum class Verdict {
    Ok,
    Warning,  // worth fixing, but a unit can be served
    Failure,  // stands in the way of a unit
};

// A fix that needs root, which "Corrigir" can run through pkexec.
struct RootFix {
    enum class Kind { InstallUdevRule, AddUserToGroup } kind = Kind::InstallUdevRule;
    std::string login, group;  // AddUserToGroup
    bool operator==(const RootFix&) const = default;
};

struct Finding {
    Verdict verdict = Verdict::Ok;
    std::string line;  // the check and what it found
    std::string fix;   // the exact fix (a command to copy, or what to do); empty when none
    std::optional<RootFix> rootFix;
};

struct DoctorReport {
    std::string title;  // the tool and the time
    std::vector<Finding> findings;

    // Something stands in the way of a unit: the exit status 1 of --doctor.
    bool Blocking() const;
    // One line per finding ("[OK]    ...", "[AVISO] ...", "[FALHA] ..."), the fix indented
    // under it, and a closing line saying whether anything stands in the way.
    std::string Text() const;
};

struct DoctorInputs {
    SystemPaths paths;
    // The serial ports the system reports (QSystemPorts() on the real system); the port list
    // adds the links to pseudo-terminals in paths.dev and in userPortDir, as the window does.
    std::vector<SystemPort> systemPorts;
    std::optional<std::filesystem::path> userPortDir;
    std::string historyRoot;  // HistoryRoot(); empty when there is none
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeBytes = FreeBytesAt;
    bool firmwarePlaceholder = false;
    pid_t selfPid = 0;          // this tool: its own open port is no obstacle
    std::string toolVersion;    // "2.43.A"
    std::chrono::system_clock::time_point now;
};

// The free space under which the history is reported as nearly full: a backup is 2 KiB,
// a service record line a few hundred bytes, but a file system that full fails other
// writes too.
constexpr uint64_t kHistoryLowSpaceBytes = 16ull << 20;

// The udev rule that keeps ModemManager away from the unit's ports (docs/99-orvel.rules,
// embedded by the build) and where "Corrigir" installs it.
extern const char* const kOrvelUdevRule;
constexpr const char* kOrvelUdevRulePath = "/etc/udev/rules.d/99-orvel.rules";
// The rule's own lines, without its comments and blank lines.
std::vector<std::string> UdevRuleLines();

DoctorReport RunDoctor(const DoctorInputs& inputs);

// Each check on its own, as RunDoctor() runs them in this order.
std::vector<Finding> CheckPorts(const DoctorInputs& inputs, const UserIdentity& user);
Finding CheckModemManager(const DoctorInputs& inputs);
Finding CheckBrltty(const DoctorInputs& inputs);
std::vector<Finding> CheckStaleLinks(const DoctorInputs& inputs);
Finding CheckHistoryFolder(const DoctorInputs& inputs);
Finding CheckFirmware(const DoctorInputs& inputs);

// A device's type, mode, owner and group as ls -l shows them: "crw-rw---- root dialout".
std::string DeviceModeText(const SystemPaths& paths, const struct stat& st);

// A byte count as people read it: "512 bytes", "3,4 MB", "12,5 GB".
std::string ByteText(uint64_t bytes);

// A login or group name that can go into a root command as it is: what useradd accepts
// without --badname (letters, digits, '_', '-', '.', a final '$').
bool PlainAccountName(const std::string& name);

}  // namespace orvel
