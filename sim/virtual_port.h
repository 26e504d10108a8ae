#pragma once
// A pseudo-terminal pair standing in for the unit's USB serial port, and the symbolic link
// through which programs find its terminal side.
//
// The simulator keeps a terminal-side descriptor open itself: without it the master side
// reports a hang-up (EIO, POLLHUP) whenever no program has the port open, and every close
// by the tool would look like an unplugged unit. With it, the master no longer sees the
// tool come and go; an inotify watch on the terminal node (IN_OPEN, IN_CLOSE) tells instead,
// so that the unit can start a fresh conversation each time the tool opens the port.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/user_port_dir.h"

namespace orvel::sim {

struct PortError {
    int exitCode;  // 2: the link cannot be made (a usage problem); 1: anything else
    std::string message;
};

// The link made when --link is not given: /dev/ttyORVEL0 when `devWritable` (root), else
// ttyORVEL0 in the user's port folder, made if needed. Fails (exit code 2) when the user
// has no private folder for it.
std::variant<std::string, PortError> DefaultLink(bool devWritable, const UserPortPlaces& places);

class VirtualPort {
public:
    enum class Session { Unchanged, Opened, Closed };

    // Opens the pair, puts both sides in raw mode and links `linkPath` to the terminal side.
    // An existing link is replaced only when it points to a /dev/pts node and no running
    // orvel-sim holds it; anything else at that path is an error.
    static std::variant<std::unique_ptr<VirtualPort>, PortError> Open(const std::string& linkPath);
    ~VirtualPort();  // removes the link if it still points to this terminal
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    int MasterFd() const { return master_; }
    int WatchFd() const { return watch_; }  // -1 when opens and closes cannot be watched
    const std::string& TerminalName() const { return terminal_; }
    const std::string& LinkPath() const { return link_; }
    const std::string& LinkNote() const { return linkNote_; }  // what happened to an old link
    const std::string& StableLink() const { return stable_; }  // empty without one

    // A second link to the terminal side, as the system's stable name of a USB socket
    // (/dev/serial/by-path/...). A link to a /dev/pts node there is replaced; anything else
    // is an error. Removed with the port if it still points to it.
    std::optional<std::string> AddStableLink(const std::string& path);
    // The name the terminal side takes at the next Reenumerate, in place of the first link,
    // which then goes. Claimed now, as the first link is; nothing may be there yet.
    std::optional<std::string> ReserveNextLink(const std::string& path);
    // The unit comes back on a new pseudo-terminal, as a real one re-enumerates after its
    // restart: the links are pointed at the new terminal side, then the old one is closed
    // (a program that still has it open sees it hang up). The error, if any; on a failure to
    // open the new pair the old one stays.
    std::optional<std::string> Reenumerate();

    // Reads the pending watch events: Opened when the first program opened the terminal,
    // Closed when the last one closed it.
    Session ReadWatch();
    // How many times a program opened the terminal, those that closed it again before the
    // events were read included.
    uint32_t Opens() const { return opens_; }
    // Discards what the unit wrote and nobody read, so a new conversation starts clean.
    void DiscardUnread();
    // Clears the exclusive-use flag (TIOCEXCL) a program set on the terminal. A real port's
    // flag goes with the last close; ours lives on while the simulator holds its own side,
    // so a program killed without clearing it would leave the port "busy" for everyone else.
    void ClearExclusive();

private:
    VirtualPort() = default;
    std::optional<std::string> OpenTerminal();

    int master_ = -1;
    int terminal_fd_ = -1;
    int watch_ = -1;
    int claim_ = -1;  // abstract socket that marks the link as held by this process
    int nextClaim_ = -1;  // the same for the link after a re-enumeration
    std::string next_;
    int clients_ = 0;
    uint32_t opens_ = 0;
    std::string terminal_;
    std::string link_;
    std::string linkNote_;
    std::string stable_;
    bool linked_ = false;
};

}  // namespace orvel::sim
