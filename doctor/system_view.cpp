/*
 * Reads what the doctor needs to know about the machine from files under a SystemPaths root, so
 * the same code runs against / or a fixture tree. It reads accounts and groups from the passwd and
 * group files, and asks the C library's user database only when askUserDatabase is set. It also
 * reads the process's identity from proc, finds which processes hold a device through open
 * descriptors and LCK.. lock files, reads udev records and rules, and finds programs and free
 * space. File reads go through ReadSmallFile, which caps their size. DeviceHolders scans proc once
 * in its constructor; Of and PeersOf answer from that scan plus fresh reads.
 */
#include "doctor/system_view.h"

#include <grp.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Bytes beyond this limit are left unread, so an oversized file yields only its first MiB.
constexpr size_t kSmallFileLimit = 1 << 20;  // status, comm, group files, rules, lock files

// The folders where programs that lock a serial port leave their LCK.. files (those Qt's
// serial port looks in, in its order).
constexpr const char* kLockFolders[] = {"var/lock", "etc/locks",        "var/spool/locks", "var/spool/uucp",
                                        "tmp",      "var/tmp",          "var/lock/lockdev", "run/lock"};

// Keeps empty parts: "a::b" gives {"a", "", "b"}, "a:" gives {"a", ""}, and "" gives {""}. The <=
// in the loop produces the last empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// A CR LF file gives the same lines as an LF file.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

// Skips leading whitespace, then reads digits up to the first non-digit: " 42\n" gives 42 and
// "12ab" gives 12. A text with no leading digit, or a value above 32 bits, gives nullopt.
std::optional<unsigned long> Number(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 0xFFFFFFFFul) return std::nullopt;
    }
    return value;
}

// The numbers after the tab of a /proc/PID/status line.
std::vector<unsigned long> StatusNumbers(const std::string& line) {
    std::vector<unsigned long> numbers;
    // A line without ':' makes find return npos, and npos + 1 wraps to 0, so the whole line is
    // parsed.
    std::istringstream in(line.substr(line.find(':') + 1));
    std::string word;
    while (in >> word)
        if (const auto n = Number(word)) numbers.push_back(*n);
    return numbers;
}

struct PasswdEntry {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

struct GroupEntry {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;
};

// Fields are name:password:uid:gid:gecos:home:shell. Lines with fewer than 7 fields, no name, or a
// non-numeric uid or gid are skipped.
std::vector<PasswdEntry> ReadPasswd(const fs::path& file) {
    std::vector<PasswdEntry> entries;
    const auto text = ReadSmallFile(file);
    if (!text) return entries;
    for (const std::string& line : Lines(*text)) {
        const auto f = Split(line, ':');
        if (f.size() < 7 || f[0].empty()) continue;
        const auto uid = Number(f[2]), gid = Number(f[3]);
        if (!uid || !gid) continue;
        entries.push_back({f[0], static_cast<uid_t>(*uid), static_cast<gid_t>(*gid), f[5]});
    }
    return entries;
}

// Fields are name:password:gid:members, with members separated by commas; empty member names are
// dropped.
std::vector<GroupEntry> ReadGroups(const fs::path& file) {
    std::vector<GroupEntry> entries;
    const auto text = ReadSmallFile(file);
    if (!text) return entries;
    for (const std::string& line : Lines(*text)) {
        const auto f = Split(line, ':');
        if (f.size() < 4 || f[0].empty()) continue;
        const auto gid = Number(f[2]);
        if (!gid) continue;
        GroupEntry e{f[0], static_cast<gid_t>(*gid), {}};
        for (std::string& m : Split(f[3], ','))
            if (!m.empty()) e.members.push_back(std::move(m));
        entries.push_back(std::move(e));
    }
    return entries;
}

// The passwd file under the root wins. The C library is asked only when askUserDatabase is set, so
// accounts from other sources are found on a live system but never mixed into a fixture.
std::optional<PasswdEntry> AccountOf(const SystemPaths& paths, uid_t uid) {
    for (PasswdEntry& e : ReadPasswd(paths.etcPasswd))
        if (e.uid == uid) return std::move(e);
    if (!paths.askUserDatabase) return std::nullopt;
    // If the entry does not fit the buffer, getpwuid_r reports an error and the result is nullopt,
    // the same as no account.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return PasswdEntry{pw.pw_name, pw.pw_uid, pw.pw_gid, pw.pw_dir ? pw.pw_dir : ""};
}

std::optional<PasswdEntry> AccountNamed(const SystemPaths& paths, const std::string& login) {
    for (PasswdEntry& e : ReadPasswd(paths.etcPasswd))
        if (e.name == login) return std::move(e);
    if (!paths.askUserDatabase) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(login.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return PasswdEntry{pw.pw_name, pw.pw_uid, pw.pw_gid, pw.pw_dir ? pw.pw_dir : ""};
}

bool IsNumber(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The lock folders under the root, in kLockFolders order.
std::vector<fs::path> LockFolders(const SystemPaths& paths) {
    std::vector<fs::path> folders;
    for (const char* f : kLockFolders) folders.push_back(paths.root / f);
    // Qt's serial port also tries the temporary folder it is given.
    if (paths.root == "/")
        if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') folders.emplace_back(tmp);
    return folders;
}

}  // namespace

// Turns the user database off, so lookups under a fixture root see only that tree's files.
SystemPaths SystemPaths::Under(const fs::path& root) {
    SystemPaths p;
    p.root = root;
    p.dev = root / "dev";
    p.proc = root / "proc";
    p.etcGroup = root / "etc/group";
    p.etcPasswd = root / "etc/passwd";
    p.runUdev = root / "run/udev";
    p.askUserDatabase = false;
    return p;
}

// An existing empty file gives "", not nullopt; only a file that cannot be opened, or a read
// error, gives nullopt. gcount trims the buffer to the bytes actually read.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kSmallFileLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Reads the ids from proc's self/status under the root, so a fixture can set them; the process's
// own ids and groups are used only when that file lacks them.
UserIdentity ReadIdentity(const SystemPaths& paths) {
    UserIdentity user;
    bool haveIds = false;
    if (const auto status = ReadSmallFile(paths.proc / "self/status")) {
        std::optional<uid_t> uid;
        std::optional<gid_t> gid;
        std::vector<gid_t> groups;
        for (const std::string& line : Lines(*status)) {
            if (line.rfind("Uid:", 0) == 0) {
                const auto n = StatusNumbers(line);
                // The Uid and Gid lines list real, effective, saved and filesystem ids; n[1] takes
                // the effective one.
                if (n.size() >= 2) uid = static_cast<uid_t>(n[1]);
            } else if (line.rfind("Gid:", 0) == 0) {
                const auto n = StatusNumbers(line);
                if (n.size() >= 2) gid = static_cast<gid_t>(n[1]);
            } else if (line.rfind("Groups:", 0) == 0) {
                for (unsigned long g : StatusNumbers(line)) groups.push_back(static_cast<gid_t>(g));
            }
        }
        // Both ids are needed; with only one of them, the system calls decide all three values.
        if (uid && gid) {
            haveIds = true;
            user.uid = *uid;
            user.gid = *gid;
            user.sessionGroups = std::move(groups);
        }
    }
    if (!haveIds) {
        user.uid = geteuid();
        user.gid = getegid();
        // A first call with 0 returns the number of groups; the second call fills the sized
        // vector.
        const int count = getgroups(0, nullptr);
        std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
        if (count > 0 && getgroups(count, groups.data()) == count) user.sessionGroups = std::move(groups);
    }
    // The primary group counts as a session group even when the group list leaves it out, and it
    // is put first.
    if (std::find(user.sessionGroups.begin(), user.sessionGroups.end(), user.gid) == user.sessionGroups.end())
        user.sessionGroups.insert(user.sessionGroups.begin(), user.gid);
    if (const auto account = AccountOf(paths, user.uid)) {
        user.login = account->name;
        user.home = account->home;
    } else {
        // Without an account the login is the uid in decimal, for example "1000".
        user.login = std::to_string(user.uid);
    }
    return user;
}

// Falls back to the gid in decimal when neither the group file nor the user database names it.
std::string GroupName(const SystemPaths& paths, gid_t gid) {
    for (const GroupEntry& e : ReadGroups(paths.etcGroup))
        if (e.gid == gid) return e.name;
    if (paths.askUserDatabase) {
        std::vector<char> buffer(16384);
        group gr{};
        group* found = nullptr;
        if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found) return gr.gr_name;
    }
    return std::to_string(gid);
}

std::string UserName(const SystemPaths& paths, uid_t uid) {
    if (const auto account = AccountOf(paths, uid)) return account->name;
    return std::to_string(uid);
}

// Whether the account is set up to be in gid: by its primary group, by the group file's member
// list, or, when allowed, through getgrouplist. This is separate from the current session's
// groups.
bool ConfiguredMember(const SystemPaths& paths, const UserIdentity& user, gid_t gid) {
    const auto account = AccountNamed(paths, user.login);
    if (account && account->gid == gid) return true;
    for (const GroupEntry& e : ReadGroups(paths.etcGroup))
        if (e.gid == gid && std::find(e.members.begin(), e.members.end(), user.login) != e.members.end())
            return true;
    if (paths.askUserDatabase && account) {
        // If 64 slots are too few, getgrouplist returns -1 and sets count to the size it needs;
        // one retry with that size follows.
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (getgrouplist(user.login.c_str(), account->gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            if (getgrouplist(user.login.c_str(), account->gid, groups.data(), &count) < 0) return false;
        }
        groups.resize(static_cast<size_t>(count));
        return std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    return false;
}

// Formats a mode like ls: a char device with permissions 0660 gives "crw-rw----". Setuid, setgid
// and sticky bits are not shown.
std::string ModeText(mode_t mode) {
    std::string text(10, '-');
    if (S_ISCHR(mode)) text[0] = 'c';
    else if (S_ISBLK(mode)) text[0] = 'b';
    else if (S_ISDIR(mode)) text[0] = 'd';
    else if (S_ISLNK(mode)) text[0] = 'l';
    else if (S_ISFIFO(mode)) text[0] = 'p';
    else if (S_ISSOCK(mode)) text[0] = 's';
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i)) text[static_cast<size_t>(i) + 1] = rwx[i];
    return text;
}

// An empty result means the process could not be read (gone, or pid <= 0); a readable but empty
// name gives "?".
std::string ProcessName(const SystemPaths& paths, pid_t pid) {
    if (pid <= 0) return {};
    auto text = ReadSmallFile(paths.proc / std::to_string(pid) / "comm");
    if (!text) return {};
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // A process may be a zombie or gone between the two reads; its name is all we want.
    return text->empty() ? std::string("?") : *text;
}

// Compares each process's comm name exactly; the result is sorted by pid.
std::vector<ProcessRef> ProcessesNamed(const SystemPaths& paths, std::string_view name) {
    std::vector<ProcessRef> found;
    std::error_code ec;
    for (fs::directory_iterator it(paths.proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pidText = it->path().filename().string();
        if (!IsNumber(pidText)) continue;
        const auto pid = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
        if (ProcessName(paths, pid) == name) found.push_back({pid, std::string(name)});
    }
    std::sort(found.begin(), found.end(), [](const ProcessRef& a, const ProcessRef& b) { return a.pid < b.pid; });
    return found;
}

// Drops /dev/ and turns every other '/' into '_': "/dev/ttyUSB0" gives "LCK..ttyUSB0", and
// "/dev/serial/by-id/x" gives "LCK..serial_by-id_x".
std::vector<std::string> LockFileNames(const fs::path& path) {
    std::string name = path.string();
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    std::replace(name.begin(), name.end(), '/', '_');
    return {"LCK.." + name};
}

// Walks each process's fd folder once. openBy_ maps each device a descriptor points to onto the
// pids holding it. For ptmx descriptors, masters_ maps the pseudo-terminal index from fdinfo onto
// the pids holding that master.
DeviceHolders::DeviceHolders(const SystemPaths& paths) : paths_(paths) {
    std::error_code ec;
    const fs::path devRoot = fs::weakly_canonical(paths.dev, ec);
    const auto wanted = [&](const std::string& target) {
        // Serial devices live in the device folder; a fixture's links to pseudo-terminals
        // still name the system's /dev/pts.
        return target.rfind("/dev/", 0) == 0 || (!devRoot.empty() && target.rfind(devRoot.string() + "/", 0) == 0);
    };
    for (fs::directory_iterator it(paths.proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pidText = it->path().filename().string();
        if (!IsNumber(pidText)) continue;
        const auto pid = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
        std::error_code fdEc;  // another user's process: its descriptors are hidden from us
        for (fs::directory_iterator fd(it->path() / "fd", fdEc), fdEnd; !fdEc && fd != fdEnd; fd.increment(fdEc)) {
            std::error_code linkEc;
            const fs::path target = fs::read_symlink(fd->path(), linkEc);
            if (linkEc || !wanted(target.string())) continue;
            // A process may hold several descriptors on one device; it is recorded once.
            const auto add = [pid](std::vector<pid_t>& pids) {
                if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
            };
            add(openBy_[target.lexically_normal()]);
            // Only ptmx descriptors have a pseudo-terminal index in their fdinfo.
            if (target.filename() != "ptmx") continue;
            // The master of a pseudo-terminal: which one, the kernel says in fdinfo.
            const auto info = ReadSmallFile(it->path() / "fdinfo" / fd->path().filename());
            if (!info) continue;
            for (const std::string& line : Lines(*info))
                if (line.rfind("tty-index:", 0) == 0)
                    if (const auto index = Number(line.substr(10))) add(masters_[*index]);
        }
    }
}

// "/dev/pts/3" gives the pids holding master index 3. Any other path, or a non-numeric tail, gives
// no pids.
std::vector<pid_t> DeviceHolders::MasterHolders(const fs::path& canonical) const {
    const std::string s = canonical.string();
    if (s.rfind("/dev/pts/", 0) != 0 || !IsNumber(std::string_view(s).substr(9))) return {};
    const auto it = masters_.find(std::strtoul(s.c_str() + 9, nullptr, 10));
    return it == masters_.end() ? std::vector<pid_t>{} : it->second;
}

// A device that cannot be resolved gives no peers; processes that ended since the scan are left
// out.
std::vector<ProcessRef> DeviceHolders::PeersOf(const fs::path& device) const {
    std::error_code ec;
    const fs::path canonical = fs::canonical(device, ec);
    std::vector<ProcessRef> peers;
    if (ec) return peers;
    for (pid_t pid : MasterHolders(canonical)) {
        std::string name = ProcessName(paths_, pid);
        if (!name.empty()) peers.push_back({pid, std::move(name)});
    }
    std::sort(peers.begin(), peers.end(), [](const ProcessRef& a, const ProcessRef& b) { return a.pid < b.pid; });
    return peers;
}

// Combines the scanned descriptors with lock files under both the given name and the resolved
// name. A lock counts only while its pid names a live process. The pseudo-terminal's master
// holders are removed, since PeersOf reports them.
std::vector<ProcessRef> DeviceHolders::Of(const fs::path& device) const {
    std::error_code ec;
    fs::path canonical = fs::canonical(device, ec);
    // A device that no longer resolves is looked up by its normalized path, which still matches
    // descriptors recorded before it went away.
    if (ec) canonical = device.lexically_normal();
    std::set<pid_t> pids;
    if (const auto it = openBy_.find(canonical); it != openBy_.end()) pids.insert(it->second.begin(), it->second.end());
    std::vector<std::string> lockNames = LockFileNames(device);
    for (std::string& n : LockFileNames(canonical)) lockNames.push_back(std::move(n));
    for (const fs::path& folder : LockFolders(paths_))
        for (const std::string& name : lockNames) {
            const auto text = ReadSmallFile(folder / name);
            if (!text) continue;
            const auto pid = Number(*text);
            if (pid && *pid > 0 && !ProcessName(paths_, static_cast<pid_t>(*pid)).empty())
                pids.insert(static_cast<pid_t>(*pid));  // a lock of a process gone is stale: nobody holds it
        }
    for (pid_t peer : MasterHolders(canonical)) pids.erase(peer);
    std::vector<ProcessRef> holders;
    for (pid_t pid : pids) {
        std::string name = ProcessName(paths_, pid);
        if (name.empty()) continue;  // ended meanwhile
        holders.push_back({pid, std::move(name)});
    }
    return holders;
}

// The record file name is "c" plus major:minor; for example, device 4:64 reads data/c4:64. A
// missing record gives "".
std::string UdevRecord(const SystemPaths& paths, dev_t rdev) {
    const fs::path file =
        paths.runUdev / "data" / ("c" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    return ReadSmallFile(file).value_or(std::string());
}

// Only "E:" lines hold properties; "E:KEY=value" gives KEY mapped to value, and a repeated key
// keeps its last value.
std::map<std::string, std::string> UdevProperties(const SystemPaths& paths, dev_t rdev) {
    std::map<std::string, std::string> properties;
    for (const std::string& line : Lines(UdevRecord(paths, rdev))) {
        if (line.rfind("E:", 0) != 0) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        properties[line.substr(2, eq - 2)] = line.substr(eq + 1);
    }
    return properties;
}

// A rule file name found in an earlier folder hides the same name in later ones. The map returns
// the survivors sorted by file name.
std::vector<fs::path> EffectiveUdevRules(const SystemPaths& paths) {
    // Highest priority first; a name already seen hides the later ones.
    const fs::path folders[] = {paths.root / "etc/udev/rules.d", paths.runUdev / "rules.d",
                                paths.root / "usr/local/lib/udev/rules.d", paths.root / "usr/lib/udev/rules.d",
                                paths.root / "lib/udev/rules.d"};
    std::map<std::string, fs::path> byName;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->path().extension() != ".rules" || byName.contains(name)) continue;
            byName.emplace(name, it->path());
        }
    }
    std::vector<fs::path> rules;
    for (const auto& [name, path] : byName) {
        std::error_code ec;
        // A rule linked to /dev/null is masked, so neither it nor the copies it hides apply.
        if (fs::is_symlink(path, ec) && fs::read_symlink(path, ec) == "/dev/null") continue;
        if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) continue;
        rules.push_back(path);
    }
    return rules;
}

// Searches a fixed list of folders under the root, not PATH, and accepts a regular file with any
// execute bit set.
std::optional<fs::path> FindProgram(const SystemPaths& paths, std::string_view name) {
    for (const char* folder : {"usr/local/sbin", "usr/local/bin", "usr/sbin", "usr/bin", "sbin", "bin"}) {
        const fs::path candidate = paths.root / folder / name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return candidate;
    }
    return std::nullopt;
}

// Free bytes open to an unprivileged user: available blocks times fragment size; nullopt when
// statvfs fails.
std::optional<uint64_t> FreeBytesAt(const fs::path& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace orvel
