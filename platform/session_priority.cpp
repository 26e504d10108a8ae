#include "platform/session_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvel {

SessionPriority CarryNicenessToSession(const std::string& groupFile) {
    if (::getsid(0) != ::getpid()) return SessionPriority::NotLeader;
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0 || niceness <= 0) return SessionPriority::NotLowered;
    std::FILE* file = std::fopen(groupFile.c_str(), "w");
    if (file == nullptr) return SessionPriority::NoGroup;
    const bool written = std::fprintf(file, "%d", niceness) > 0;
    // The kernel takes the value when the write reaches it, at the close.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? SessionPriority::Carried : SessionPriority::NoGroup;
}

}  // namespace orvel
