#include "sim/virtual_port.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace orvel::sim {

namespace {

std::string Errno() { return std::strerror(errno); }

bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Binds an abstract socket named after the link. The name is free again the moment its
// holder exits, however it exits, so a link whose holder is gone is known to be stale.
// Returns the socket, -1 when another process holds the name, -2 when it cannot tell.
int ClaimLink(const std::string& absoluteLink) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = "orvel-sim:" + absoluteLink;
    if (name.size() >= sizeof addr.sun_path - 1)
        name = "orvel-sim:#" + std::to_string(std::hash<std::string>{}(absoluteLink));
    std::memcpy(addr.sun_path + 1, name.data(), name.size());  // leading zero: abstract namespace
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return fd;
    const int err = errno;
    close(fd);
    return err == EADDRINUSE ? -1 : -2;
}

}  // namespace

std::variant<std::string, PortError> DefaultLink(bool devWritable, const UserPortPlaces& places) {
    constexpr const char* kName = "ttyORVEL0";
    if (devWritable) return std::string("/dev/") + kName;
    auto dir = MakeUserPortDir(places);
    if (auto* problem = std::get_if<std::string>(&dir))
        return PortError{2, "no private folder for the link (" + *problem + "); choose one with --link"};
    return (std::get<std::filesystem::path>(dir) / kName).string();
}

std::variant<std::unique_ptr<VirtualPort>, PortError> VirtualPort::Open(const std::string& linkPath) {
    std::unique_ptr<VirtualPort> port(new VirtualPort());
    port->link_ = linkPath;

    port->claim_ = ClaimLink(AbsolutePath(linkPath));
    if (port->claim_ == -1)
        return PortError{2, "the link " + linkPath + " belongs to another running orvel-sim; stop it or choose another --link"};

    if (auto error = port->OpenTerminal()) return PortError{1, *error};
    const std::string name = port->terminal_;
    struct stat st{};
    if (lstat(linkPath.c_str(), &st) == 0) {
        char target[PATH_MAX] = {};
        const ssize_t n = S_ISLNK(st.st_mode) ? readlink(linkPath.c_str(), target, sizeof target - 1) : -1;
        const bool ptsLink = n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("/dev/pts/");
        if (!ptsLink || port->claim_ < 0)
            return PortError{2, linkPath + " exists and is not a link left by orvel-sim; remove it or choose another --link"};
        // Replace atomically: the tool never finds the name missing.
        const std::string temp = linkPath + ".orvel-sim-" + std::to_string(getpid());
        unlink(temp.c_str());
        if (symlink(name.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), linkPath.c_str()) != 0) {
            const std::string err = Errno();
            unlink(temp.c_str());
            return PortError{2, "cannot replace the stale link " + linkPath + ": " + err};
        }
        port->linkNote_ = "replaced a stale link to " + std::string(target, static_cast<size_t>(n));
    } else if (errno != ENOENT) {
        return PortError{2, "cannot look at " + linkPath + ": " + Errno()};
    } else if (symlink(name.c_str(), linkPath.c_str()) != 0) {
        const int err = errno;
        return PortError{2, "cannot create the link " + linkPath + " -> " + port->terminal_ + ": " + std::strerror(err) +
                                (err == EACCES || err == EPERM ? " (choose another --link)" : "")};
    }
    port->linked_ = true;
    return port;
}

std::optional<std::string> VirtualPort::OpenTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return "cannot open a pseudo-terminal: " + Errno();
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return "cannot unlock the pseudo-terminal: " + Errno();
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return "cannot name the pseudo-terminal: " + Errno();
    terminal_ = name;
    terminal_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd_ < 0) return "cannot open " + terminal_ + ": " + Errno();
    if (!MakeRaw(terminal_fd_) || !MakeRaw(master_)) return "cannot put the pseudo-terminal in raw mode: " + Errno();
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return "cannot make the pseudo-terminal non-blocking: " + Errno();
    // The tool may run as another user than a simulator started with sudo. A user's own
    // simulator keeps its terminal to that user, as its link is.
    if (geteuid() == 0) fchmod(terminal_fd_, 0666);
    // Watch before linking: nobody can open the port before the watch counts it.
    clients_ = 0;
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
        close(watch_);
        watch_ = -1;
    }
    return std::nullopt;
}

namespace {

// Points `link` at `target` in one step: a program never finds the name missing.
bool PointLink(const std::string& link, const std::string& target) {
    const std::string temp = link + ".orvel-sim-" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) == 0 && rename(temp.c_str(), link.c_str()) == 0) return true;
    const int err = errno;
    unlink(temp.c_str());
    errno = err;
    return false;
}

// Removes `link` if it still points at `terminal`.
void UnlinkIfOurs(const std::string& link, const std::string& terminal) {
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && terminal == std::string_view(target, static_cast<size_t>(n))) unlink(link.c_str());
}

}  // namespace

std::optional<std::string> VirtualPort::AddStableLink(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        char target[PATH_MAX] = {};
        const ssize_t n = S_ISLNK(st.st_mode) ? readlink(path.c_str(), target, sizeof target - 1) : -1;
        if (n <= 0 || !std::string_view(target, static_cast<size_t>(n)).starts_with("/dev/pts/"))
            return path + " exists and is not a link to a pseudo-terminal; remove it or choose another --stable-link";
    } else if (errno != ENOENT) {
        return "cannot look at " + path + ": " + Errno();
    }
    if (!PointLink(path, terminal_)) return "cannot create the link " + path + " -> " + terminal_ + ": " + Errno();
    stable_ = path;
    return std::nullopt;
}

std::optional<std::string> VirtualPort::ReserveNextLink(const std::string& path) {
    nextClaim_ = ClaimLink(AbsolutePath(path));
    if (nextClaim_ == -1) return "the link " + path + " belongs to another running orvel-sim; choose another";
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) return path + " already exists; remove it or choose another --reenumerate-as";
    if (errno != ENOENT) return "cannot look at " + path + ": " + Errno();
    next_ = path;
    return std::nullopt;
}

std::optional<std::string> VirtualPort::Reenumerate() {
    const int oldMaster = master_, oldTerminal = terminal_fd_, oldWatch = watch_;
    const std::string oldName = terminal_;
    if (auto error = OpenTerminal()) {
        for (int fd : {watch_, terminal_fd_, master_})
            if (fd >= 0) close(fd);
        master_ = oldMaster;
        terminal_fd_ = oldTerminal;
        watch_ = oldWatch;
        terminal_ = oldName;
        return error;
    }
    std::string problem;
    if (!next_.empty()) {
        // The old name goes with the old device; the new device comes with another name.
        if (linked_) UnlinkIfOurs(link_, oldName);
        link_ = std::exchange(next_, std::string());
        if (claim_ >= 0) close(claim_);
        claim_ = std::exchange(nextClaim_, -1);
        linked_ = true;
    }
    for (const std::string& link : {link_, stable_})
        if (!link.empty() && !PointLink(link, terminal_)) problem += (problem.empty() ? "" : "; ") + link + ": " + Errno();
    // The old device goes: whoever still has it open sees it hang up, as after an unplugging.
    for (int fd : {oldWatch, oldTerminal, oldMaster})
        if (fd >= 0) close(fd);
    if (!problem.empty()) return "cannot point the links at " + terminal_ + ": " + problem;
    return std::nullopt;
}

VirtualPort::~VirtualPort() {
    if (linked_) UnlinkIfOurs(link_, terminal_);
    if (!stable_.empty()) UnlinkIfOurs(stable_, terminal_);
    for (int fd : {watch_, terminal_fd_, master_, claim_, nextClaim_})
        if (fd >= 0) close(fd);
}

VirtualPort::Session VirtualPort::ReadWatch() {
    if (watch_ < 0) return Session::Unchanged;
    const int before = clients_;
    bool reopened = false;  // closed and opened again within one batch of events
    bool emptied = false;   // the last program let go within this batch
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(watch_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & IN_OPEN) ++opens_;
            if ((e->mask & IN_OPEN) && clients_++ == 0) reopened = true;
            if ((e->mask & IN_CLOSE) && clients_ > 0 && --clients_ == 0) emptied = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (clients_ > 0 && reopened) return Session::Opened;
    // A program that opened and closed the port between two looks (one killed at once, say)
    // still closed it: whatever it left, its exclusive hold included, must go.
    if (clients_ == 0 && (before > 0 || emptied)) return Session::Closed;
    return Session::Unchanged;
}

void VirtualPort::DiscardUnread() { tcflush(terminal_fd_, TCIFLUSH); }

void VirtualPort::ClearExclusive() { ioctl(terminal_fd_, TIOCNXCL); }

}  // namespace orvel::sim
