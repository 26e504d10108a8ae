/*
 * Finds or makes the folder that holds a user's port links: the runtime folder first, else a
 * fallback under /tmp named by the effective uid. Each candidate goes through PrivateDirProblem,
 * which opens the folder without following links and checks its owner and its group and other
 * write bits on the open descriptor; an empty text means it qualifies. MakeUserPortDir creates the
 * fallback only when neither candidate qualifies, then checks it again.
 */
#include "platform/user_port_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

// Keeps the permission and special bits only, so a folder of mode 040775 prints as "0775".
std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

UserPortPlaces CurrentUserPortPlaces() {
    UserPortPlaces places;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) places.runtimeDir = runtime;
    places.uid = geteuid();
    places.fallback = "/tmp/orvel-" + std::to_string(places.uid);
    return places;
}

std::string PrivateDirProblem(const std::filesystem::path& dir, uid_t uid) {
    // O_NOFOLLOW: a link planted in the folder's place is refused, not followed.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOTDIR || err == ELOOP) return dir.string() + " is not a folder";
        return "cannot open " + dir.string() + ": " + std::strerror(err);
    }
    struct stat st{};
    const bool statOk = fstat(fd, &st) == 0;
    // errno is read before close, which could change it.
    const int err = errno;
    close(fd);
    if (!statOk) return "cannot look at " + dir.string() + ": " + std::strerror(err);
    if (st.st_uid != uid)
        return dir.string() + " belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return dir.string() + " can be written by other users (mode " + Octal(st.st_mode) + ")";
    return {};
}

std::optional<std::filesystem::path> FindUserPortDir(const UserPortPlaces& places) {
    const std::filesystem::path runtime(places.runtimeDir);
    // A relative or empty runtimeDir is skipped without being checked.
    if (runtime.is_absolute() && PrivateDirProblem(runtime, places.uid).empty()) return runtime;
    if (!places.fallback.empty() && PrivateDirProblem(places.fallback, places.uid).empty()) return places.fallback;
    return std::nullopt;
}

std::variant<std::filesystem::path, std::string> MakeUserPortDir(const UserPortPlaces& places) {
    if (auto dir = FindUserPortDir(places)) return *dir;
    if (places.fallback.empty()) return std::string("no folder for the port link");
    // An existing one is checked below, whoever made it.
    if (mkdir(places.fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + places.fallback.string() + ": " + std::strerror(errno);
    // Checked again even when just made, since a folder already there (EEXIST) may belong to
    // another user or be writable by others.
    if (std::string problem = PrivateDirProblem(places.fallback, places.uid); !problem.empty()) return problem;
    return places.fallback;
}

}  // namespace orvel
