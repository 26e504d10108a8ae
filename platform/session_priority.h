#pragma once
// Where the kernel groups processes by session for scheduling (Linux's autogroup, on by
// default on desktop kernels), a process's niceness counts only against the other
// processes of its session: a child started in a session of its own below the default
// priority competes with the station's window as if it were at 0. Such a child gives its
// niceness to its session's group too. Plain C++ and POSIX: the simulator shares it.
#include <string>

namespace orvel {

enum class SessionPriority {
    Carried,        // the session's group now has the process's niceness
    NotLeader,      // the process shares its session with others: their group is left alone
    NotLowered,     // the process runs at the default priority or above it
    NoGroup,        // the kernel groups no sessions (no such file), or refused the value
};

// When this process leads its own session and runs below the default priority, writes its
// niceness into `groupFile` (the kernel's /proc/self/autogroup).
SessionPriority CarryNicenessToSession(const std::string& groupFile = "/proc/self/autogroup");

}  // namespace orvel
