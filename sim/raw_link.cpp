/*
 * Opens the simulator's terminal end in raw, non-blocking mode and writes whole byte runs through
 * it, waiting with poll whenever the descriptor cannot take more.
 */
#include "sim/raw_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::sim {

int OpenRawTerminal(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    // If the attributes cannot be read, the descriptor is still returned in its current mode.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int waitMs) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd, POLLOUT, 0};
        // waitMs bounds each wait, not the whole write. A timeout or poll error returns false,
        // possibly after part of the bytes went out.
        if (poll(&p, 1, waitMs) <= 0) return false;
    }
    return true;
}

}  // namespace orvel::sim
