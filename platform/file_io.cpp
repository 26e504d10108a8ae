#include "platform/file_io.h"

#include "platform/durable_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvel {

namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

// Why the temporary file could not be made in the target's folder.
std::string WhyNotCreated(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return "a pasta não existe.";
        case EACCES:
        case EPERM: return "sem permissão para gravar nesse local.";
        case EROFS: return "o disco só permite leitura.";
        case ENOSPC: return "disco cheio.";
        case EDQUOT: return "cota de disco esgotada.";
        default: return "não foi possível criar o arquivo (" + SystemText(error) + ").";
    }
}

std::string WhyNotWritten(int error) {
    switch (error) {
        case ENOSPC: return "falha na gravação: disco cheio.";
        case EDQUOT: return "falha na gravação: cota de disco esgotada.";
        case EFBIG: return "falha na gravação: arquivo grande demais para o disco.";
        default: return "falha na gravação (" + SystemText(error) + ").";
    }
}

std::string WhyNotReplaced(int error) {
    switch (error) {
        case EISDIR: return "já existe uma pasta com esse nome.";
        case EACCES:
        case EPERM: return "o sistema recusou a troca pelo arquivo novo: sem permissão.";
        case EBUSY: return "o sistema recusou a troca pelo arquivo novo: o arquivo está em uso.";
        case EROFS: return "o disco só permite leitura.";
        default: return "o sistema recusou a troca pelo arquivo novo (" + SystemText(error) + ").";
    }
}

// The file a path names: a link's target (even one that does not exist yet).
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// Closes a descriptor and removes its file unless released.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor; returns 0 or errno.
    int Close() {
        const int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }
    void Keep() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

// ".NAME.123456.tmp": a temporary of a write of NAME.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string head = "." + name + ".";
    constexpr std::string_view kTail = ".tmp";
    if (entry.size() <= head.size() + kTail.size() || entry.compare(0, head.size(), head) != 0 ||
        !entry.ends_with(kTail))
        return false;
    const std::string_view digits(entry.data() + head.size(), entry.size() - head.size() - kTail.size());
    return digits.size() <= 6 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "é uma fila (FIFO), não um arquivo comum.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "é um dispositivo, não um arquivo comum.";
    if (S_ISSOCK(mode)) return "é um soquete, não um arquivo comum.";
    return "não é um arquivo comum.";
}

}  // namespace

FileWriteCalls FileWriteCalls::System() {
    return {
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                                               const FileWriteCalls& calls) {
    namespace fs = std::filesystem;
    const fs::path target = FinalTarget(fs::path(path));
    std::error_code ec;
    const fs::file_status existing = fs::status(target, ec);
    if (fs::is_directory(existing)) return "já existe uma pasta com esse nome.";
    // A file its owner made read-only is not replaced behind their back.
    if (fs::exists(existing) && ::access(target.c_str(), W_OK) != 0 && errno != ENOENT) return WhyNotCreated(errno);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    // What an earlier write of this file left when it was killed half-way.
    RemoveStaleTemporaries(folder.string(), [&name](const std::string& entry) { return IsTemporaryOf(entry, name); });

    // A fresh name beside the target: the rename then never crosses file systems.
    std::random_device seed;
    std::mt19937 random(seed());
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (folder / ("." + name + "." + std::to_string(random() % 1000000) + ".tmp")).string();
        // 0666 less the umask, as any new file of the user's.
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return WhyNotCreated(errno);
    }
    if (fd < 0) return WhyNotCreated(EEXIST);
    TemporaryFile file(fd, temporary);
    LockTemporary(file.fd());  // no other write takes it for one left behind
    // A replaced file keeps its owner and group where we may give them (root, or a group of
    // ours), then its permissions: a change of owner clears the set-id bits.
    struct stat old{};
    if (::stat(target.c_str(), &old) == 0) {
        const bool ownerKept = (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) ||
                               ::fchown(file.fd(), old.st_uid, old.st_gid) == 0 ||
                               ::fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid) == 0;
        (void)ownerKept;  // otherwise the file becomes ours, as any file we write
        ::fchmod(file.fd(), old.st_mode & 07777);
    }

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = calls.write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return WhyNotWritten(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // Some file systems report a full disk only here.
    if (calls.fsync(file.fd()) != 0) return WhyNotWritten(errno);
    if (const int error = file.Close()) return WhyNotWritten(error);
    if (calls.rename(file.path().c_str(), target.c_str()) != 0) return WhyNotReplaced(errno);
    file.Keep();
    // Until the folder is synced, a power cut may bring back the old file, or none.
    if (const int error = SyncFolder(folder.string(), calls.fsync)) return WhyNotWritten(error);
    return std::nullopt;
}

FileHead ReadFileHead(const std::string& path, size_t limit) {
    FileHead head;
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) head.error = "o arquivo não existe.";
        else if (error == EACCES) head.error = "sem permissão para ler o arquivo.";
        else head.error = "não foi possível abrir o arquivo (" + SystemText(error) + ").";
        return head;
    }
    if (S_ISDIR(info.st_mode)) {
        head.error = "é uma pasta, não um arquivo.";
        return head;
    }
    if (!S_ISREG(info.st_mode)) {
        head.error = FileKind(info.st_mode);
        return head;
    }
    // Without blocking: the name may have been swapped for a pipe since the look above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        head.error = error == EACCES || error == EPERM
                         ? std::string("sem permissão para ler o arquivo.")
                         : "não foi possível abrir o arquivo (" + SystemText(error) + ").";
        return head;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        head.error = S_ISDIR(info.st_mode) ? std::string("é uma pasta, não um arquivo.") : FileKind(info.st_mode);
        return head;
    }
    head.bytes.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, head.bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            head.error = "falha na leitura do arquivo (" + SystemText(errno) + ").";
            head.bytes.clear();
            return head;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    head.bytes.resize(got);
    head.size = std::max<uint64_t>(static_cast<uint64_t>(std::max<off_t>(info.st_size, 0)), got);
    return head;
}

}  // namespace orvel
