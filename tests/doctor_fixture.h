#pragma once
// A small system for the doctor to look at: a root folder with dev/, proc/, etc/passwd,
// etc/group, run/udev and udev's rule folders, whose user "alice" (uid 4242) is or is not in
// the serial ports' group "dialout". Device nodes are real character devices when the tests
// run as root (CI), plain files with the same owner, group and mode otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doctor/doctor.h"
#include "sim/child_process.h"

namespace orvel::testing {

class SystemFixture {
public:
    static constexpr uid_t kAlice = 4242;
    static constexpr const char* kLogin = "alice";

    SystemFixture() : dir_("orvel-doctor"), paths_(SystemPaths::Under(dir_.Path())) {
        for (const char* d : {"dev", "proc/self", "etc/udev/rules.d", "run/udev/data", "run/lock",
                              "usr/lib/udev/rules.d", "usr/bin", "bin"})
            std::filesystem::create_directories(Root() / d);
        // The devices' group: any group we may give our files (root may give any).
        dialoutGid_ = ::geteuid() == 0 ? 20 : ::getegid();
        ownerName_ = ::geteuid() == 0 ? "root" : "dono";
        SetUser(false, false);
    }

    const std::filesystem::path& Root() const { return dir_.Path(); }
    gid_t DialoutGid() const { return dialoutGid_; }
    const std::string& OwnerName() const { return ownerName_; }

    // alice's account and session: `inGroupFile` lists her in dialout in etc/group (as
    // usermod -aG does), `inSession` gives this session the group (she logged in after).
    void SetUser(bool inGroupFile, bool inSession) {
        Write("etc/passwd", ownerName_ + ":x:" + std::to_string(::geteuid()) + ":" + std::to_string(::getegid()) +
                                "::/:/bin/sh\n" + kLogin + ":x:" + std::to_string(kAlice) + ":" +
                                std::to_string(kAlice) + ":Alice:/home/alice:/bin/bash\n");
        std::string group = "alice:x:" + std::to_string(kAlice) + ":\n";
        group += "dialout:x:" + std::to_string(dialoutGid_) + ":" + (inGroupFile ? "bob,alice" : "bob") + "\n";
        if (::getegid() != dialoutGid_) group += "owners:x:" + std::to_string(::getegid()) + ":\n";
        Write("etc/group", group);
        std::string groups = std::to_string(kAlice) + (inSession ? " " + std::to_string(dialoutGid_) : "");
        Write("proc/self/status", "Name:\tOrvelTool\nUid:\t" + std::to_string(kAlice) + "\t" +
                                      std::to_string(kAlice) + "\t" + std::to_string(kAlice) + "\t" +
                                      std::to_string(kAlice) + "\nGid:\t" + std::to_string(kAlice) + "\t" +
                                      std::to_string(kAlice) + "\t" + std::to_string(kAlice) + "\t" +
                                      std::to_string(kAlice) + "\nGroups:\t" + groups + "\n");
    }

    // A unit's serial device dev/NAME owned by us, group dialout, with `mode`; a character
    // device (major 166, as ttyACM) when we may make one. Listed as a port the system reports,
    // a USB device with its ids.
    std::filesystem::path AddDevice(const std::string& name, mode_t mode = 0660, unsigned minorNumber = 0) {
        const std::filesystem::path path = AddComputerPort(name, mode, minorNumber);
        systemPorts_.back().details.description = "Orvel";
        systemPorts_.back().details.vendorId = 0x2e8a;
        systemPorts_.back().details.productId = 0x000a;
        return path;
    }

    // The computer's own serial port, as AddDevice() but with nothing that makes it USB.
    std::filesystem::path AddComputerPort(const std::string& name, mode_t mode = 0660, unsigned minorNumber = 0) {
        const std::filesystem::path path = Root() / "dev" / name;
        std::filesystem::remove(path);
        if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | mode, makedev(166, minorNumber)) != 0)
            std::ofstream(path).put('\0');
        [[maybe_unused]] const int owned = ::chown(path.c_str(), static_cast<uid_t>(-1), dialoutGid_);
        ::chmod(path.c_str(), mode);
        SystemPort port;
        port.name = name;
        port.details.location = path.string();
        systemPorts_.push_back(port);
        return path;
    }
    static bool CharDevices() { return ::geteuid() == 0; }

    // A process `pid` named `name`, holding each of `devices` open.
    void AddProcess(pid_t pid, const std::string& name, const std::vector<std::filesystem::path>& devices = {}) {
        const std::string dir = "proc/" + std::to_string(pid);
        std::filesystem::create_directories(Root() / dir / "fd");
        Write(dir + "/comm", name + "\n");
        int fd = 3;
        for (const auto& device : devices)
            std::filesystem::create_symlink(std::filesystem::canonical(device),
                                            Root() / dir / "fd" / std::to_string(fd++));
    }

    void Write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = Root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    void AddProgram(const std::string& relative) {
        Write(relative, "#!/bin/sh\n");
        ::chmod((Root() / relative).c_str(), 0755);
    }

    // The doctor's inputs for this system: no user port folder, a history folder of its
    // own with `freeBytes` free, the real firmware.
    DoctorInputs Inputs() const {
        DoctorInputs in;
        in.paths = paths_;
        in.systemPorts = systemPorts_;
        in.historyRoot = (Root() / "home/alice/.local/share/orveltool").string();
        const uint64_t free = freeBytes;
        in.freeBytes = [free](const std::filesystem::path&) { return std::optional<uint64_t>(free); };
        in.firmwarePlaceholder = false;
        in.selfPid = ::getpid();
        in.toolVersion = "2.43.A";
        in.now = std::chrono::system_clock::from_time_t(1797199559);  // 2026-12-13T22:05:59Z
        return in;
    }

    uint64_t freeBytes = 5'000'000'000ull;

private:
    sim::TempDir dir_;
    SystemPaths paths_;
    gid_t dialoutGid_ = 0;
    std::string ownerName_;
    std::vector<SystemPort> systemPorts_;
};

// The finding whose line starts with `prefix`; fails the test when there is none.
inline const Finding* FindingStartingWith(const DoctorReport& report, const std::string& prefix) {
    for (const Finding& f : report.findings)
        if (f.line.rfind(prefix, 0) == 0) return &f;
    ADD_FAILURE() << "no finding starts with \"" << prefix << "\" in:\n" << report.Text();
    return nullptr;
}

}  // namespace orvel::testing
