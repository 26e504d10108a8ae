#pragma once
// What the doctor reads of the system, each part through a folder or file that a test points
// at a small fixture: device nodes (/dev), processes (/proc), users and groups (/etc/passwd,
// /etc/group), udev's record of each device and its rules (/run/udev, rules folders), lock
// files and programs (under a root folder). Plain C++ and POSIX.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct SystemPaths {
    std::filesystem::path dev{"/dev"};
    std::filesystem::path proc{"/proc"};
    std::filesystem::path etcGroup{"/etc/group"};
    std::filesystem::path etcPasswd{"/etc/passwd"};
    std::filesystem::path runUdev{"/run/udev"};
    // udev's other rule folders, the programs looked for (brltty, pkexec), lock folders and
    // os-release are found under this.
    std::filesystem::path root{"/"};
    // Ask the system's user database (NSS: LDAP and the like) for what the files do not
    // hold. Off for a fixture, which must not be mixed with the machine running the test.
    bool askUserDatabase = true;

    // Every path above inside `root`, as a test's fixture lays them out.
    static SystemPaths Under(const std::filesystem::path& root);
};

// The user running the tool, as this process has it and as a new login would.
struct UserIdentity {
    uid_t uid = 0;                     // effective
    gid_t gid = 0;                     // effective primary group
    std::string login;                 // the account's name; the number when it has none
    std::string home;                  // from the account; may be empty
    std::vector<gid_t> sessionGroups;  // this login session's groups, the primary one included
};

// From <proc>/self/status and the account files; falls back to the process's own ids when
// that file cannot be read.
UserIdentity ReadIdentity(const SystemPaths& paths);

// A group or user name for a number; the number as text when there is none.
std::string GroupName(const SystemPaths& paths, gid_t gid);
std::string UserName(const SystemPaths& paths, uid_t uid);

// Whether the account `login` belongs to `gid` as a new login would get it: its primary
// group or a member of that group in the group file (or the user database).
bool ConfiguredMember(const SystemPaths& paths, const UserIdentity& user, gid_t gid);

// ls's picture of a file's type and mode, "crw-rw----".
std::string ModeText(mode_t mode);

// A running process, by its number and the name the kernel keeps for it (comm).
struct ProcessRef {
    pid_t pid = 0;
    std::string name;
    bool operator==(const ProcessRef&) const = default;
};

// The name of process `pid`; empty when there is no such process.
std::string ProcessName(const SystemPaths& paths, pid_t pid);

// Every process whose name is exactly `name`.
std::vector<ProcessRef> ProcessesNamed(const SystemPaths& paths, std::string_view name);

// Who holds serial devices open: from every open descriptor this user may see in <proc>,
// and from the lock files (LCK..NAME) that Qt's serial port and other programs leave,
// which name the holder even where its descriptors are hidden (another user's process).
class DeviceHolders {
public:
    explicit DeviceHolders(const SystemPaths& paths);
    // The processes holding `device` open (its path as opened; links are followed), and
    // those whose live lock file names it, in order of their numbers. For a pseudo-terminal
    // the processes holding its other end (the simulated unit, which may keep this end open
    // as well) are not among them: see PeersOf().
    std::vector<ProcessRef> Of(const std::filesystem::path& device) const;
    // For a pseudo-terminal, the processes holding its other end (the master, as the kernel
    // tells in fdinfo's tty-index); none for anything else.
    std::vector<ProcessRef> PeersOf(const std::filesystem::path& device) const;

private:
    std::vector<pid_t> MasterHolders(const std::filesystem::path& canonical) const;

    SystemPaths paths_;
    std::map<std::filesystem::path, std::vector<pid_t>> openBy_;  // canonical device -> pids
    std::map<unsigned long, std::vector<pid_t>> masters_;         // pty number -> pids
};

// The lock file names under which programs lock the device opened as `path`: "LCK..ttyACM0"
// for /dev/ttyACM0, the path with '_' for '/' otherwise.
std::vector<std::string> LockFileNames(const std::filesystem::path& path);

// The properties udev recorded for the character device `rdev` (its E: lines), from
// <runUdev>/data/cMAJOR:MINOR; empty when it has none.
std::map<std::string, std::string> UdevProperties(const SystemPaths& paths, dev_t rdev);
// The whole of that record (E: properties, S: links and the rest) as udev wrote it.
std::string UdevRecord(const SystemPaths& paths, dev_t rdev);

// The rule files udev reads, in the order it reads them: by file name, a file in
// /etc/udev/rules.d hiding one of the same name in /run/udev/rules.d, and that one hiding
// one in the folders of the system (/usr/lib, /lib, /usr/local/lib). A file hidden by a
// link to /dev/null or by an empty file is not read at all (that is how a rule is turned
// off), so it is left out.
std::vector<std::filesystem::path> EffectiveUdevRules(const SystemPaths& paths);

// The first of the usual places of a program (bin, sbin, usr/bin, usr/sbin under the root)
// that holds an executable `name`.
std::optional<std::filesystem::path> FindProgram(const SystemPaths& paths, std::string_view name);

// The text of a small file; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path);

// The free bytes for an unprivileged user on the file system holding `path`; nullopt when
// that cannot be known.
std::optional<uint64_t> FreeBytesAt(const std::filesystem::path& path);

}  // namespace orvel
