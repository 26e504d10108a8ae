/*
 * Keeps each unit's configuration images as backup files and appends service-record lines to a CSV
 * file, working directly on POSIX descriptors. KeepBackup builds the unit's folder with
 * MakeFolders and compares the image with the newest backup from ListBackups and ReadBackup. When
 * they differ, it writes the image under an mkstemp name and links that to a timestamped name that
 * ParseBackupName reads back, so ListBackups can order files by name alone. AppendServiceRecord
 * creates or opens the CSV, takes an flock, and adds a header, a missing line end and the record
 * in one write. The remaining functions format ids, times and check values as text.
 */
#include "history/unit_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace orvel {

namespace {

// Text of an error number as strerror gives it; each caller puts the path or folder that failed in
// front of it.
std::string Reason(int err) { return std::strerror(err); }

// Closes a descriptor when the scope ends.
class Fd {
public:
    // Owns one descriptor, where a negative value means none; release() hands ownership back, so
    // the caller can check close()'s own result instead of the destructor dropping it.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Loops over short writes: for 2032 bytes where write() takes 1024, the second call writes the
// remaining 1008 from p+1024. An interrupted call is retried; on any other failure, errno is left
// for the caller's message.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// O_NONBLOCK keeps the open from hanging on a FIFO. A read that ends early, for example a file
// shortened after fstat, yields nullopt rather than a short image.
std::optional<std::vector<uint8_t>> ReadExactly(const std::string& path, size_t size) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    // Only a regular file of the right size: a FIFO or device would block or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size)
        return std::nullopt;
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return bytes;
}

// "20261212T220559.123Z" <-> time point. The name sorts as the time does.
std::string BackupStem(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const time_t secs = static_cast<time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];  // room for any int the compiler can imagine
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

constexpr const char* kBackupSuffix = ".orvcfg";

// 27 characters are required: 20 for the stem plus the 7 of ".orvcfg". Positions 8, 15 and 19 must
// hold 'T', '.' and 'Z', and the other 17 positions must be digits.
std::optional<std::chrono::system_clock::time_point> ParseBackupName(const std::string& name) {
    // YYYYMMDDTHHMMSS.mmmZ.orvcfg
    if (name.size() != 20 + std::strlen(kBackupSuffix) || name.compare(20, std::string::npos, kBackupSuffix) != 0)
        return std::nullopt;
    for (size_t i : {8u, 15u, 19u}) {
        const char want = i == 8 ? 'T' : i == 15 ? '.' : 'Z';
        if (name[i] != want) return std::nullopt;
    }
    for (size_t i = 0; i < 19; ++i) {
        if (i == 8 || i == 15) continue;
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    }
    // atoi only ever sees substrings already checked to be digits.
    auto num = [&](size_t at, size_t len) { return std::atoi(name.substr(at, len).c_str()); };
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(9, 2);
    tm.tm_min = num(11, 2);
    tm.tm_sec = num(13, 2);
    // tm_sec may be 60 for a leap second; timegm then turns the fields into seconds since the
    // epoch in UTC.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    const time_t secs = timegm(&tm);
    return std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(num(16, 3));
}

// The quote mark goes in before quoting, so it ends up inside the quotes. "-5" becomes '-5, a,b
// becomes "a,b", and a"b becomes "a""b".
std::string CsvField(const std::string& given) {
    // A spreadsheet runs a cell that begins like this as a formula; a leading ' keeps it text.
    const bool formulaLike = !given.empty() && std::string_view("=+-@\t\r").find(given.front()) != std::string_view::npos;
    const std::string text = formulaLike ? "'" + given : given;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

constexpr const char* kBackupTemporaryPrefix = ".backup-";

// Matches the prefix followed by exactly six characters, the length mkstemp's XXXXXX fills in, so
// no other dot file of the folder matches.
bool IsBackupTemporary(const std::string& name) {
    const std::string prefix = kBackupTemporaryPrefix;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// 24 hex digits plus the terminator fit in 32 bytes; the list form adds two spaces, 26 characters
// in all.
std::string UnitIdCode(const uint32_t id[3]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08X%08X%08X", id[0], id[1], id[2]);
    return buf;
}

std::string UnitIdListText(const uint32_t id[3]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08X %08X %08X", id[0], id[1], id[2]);
    return buf;
}

// to_time_t drops the milliseconds, so two backups within one second share this text.
std::string IsoUtc(std::chrono::system_clock::time_point t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// tm_gmtoff counts seconds east of UTC. An offset of -10800 gives 180 minutes, which prints as
// "-03:00". The %100 keeps the hour to two digits.
std::string IsoLocal(std::chrono::system_clock::time_point t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    const long offset = tm.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return std::string(buf) + zone;
}

std::string LocalTimeText(std::chrono::system_clock::time_point t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
    return buf;
}

// An empty result means the data folder is unknown; MakeFolders, KeepBackup and
// AppendServiceRecord each turn it into an error instead of writing relative to the working
// directory.
std::string HistoryRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (data && data[0] == '/') return std::string(data) + "/orveltool";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/orveltool";
    return {};
}

// Makes each prefix that ends before a slash, then the whole path. Searching from position 1 keeps
// a leading '/' out of the first part. For example, "/a/b" gives "/a" and then "/a/b". Only
// folders made here are chmodded and synced. EEXIST is accepted, so the final stat checks that the
// path is a folder and not a file of that name.
std::optional<std::string> MakeFolders(const std::string& path, const SyncCall& sync) {
    if (path.empty()) return std::string("pasta desconhecida");
    size_t pos = 1;
    while (true) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && part != "/") {
            if (::mkdir(part.c_str(), 0700) == 0) {
                // The umask may have taken bits the tool needs (0277 leaves no way in).
                if (::chmod(part.c_str(), 0700) != 0) return part + ": " + Reason(errno);
                // A nonzero return is taken as an errno value for the parent of the new folder.
                if (const int error = SyncFolder(FolderOf(part), sync)) return FolderOf(part) + ": " + Reason(error);
            } else if (errno != EEXIST) {
                return part + ": " + Reason(errno);
            }
        }
        if (pos == std::string::npos) break;
        ++pos;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path + ": " + Reason(errno);
    if (!S_ISDIR(st.st_mode)) return path + ": " + Reason(ENOTDIR);
    return std::nullopt;
}

std::string UnitBackupFolder(const std::string& root, const std::string& unitCode) {
    return root + "/units/" + unitCode;
}

BackupResult KeepBackup(const std::string& root, const std::string& unitCode,
                        std::span<const uint8_t, kBackupImageBytes> image,
                        std::chrono::system_clock::time_point now, const SyncCall& sync) {
    BackupResult result;
    // Without a data root there is no folder to keep the image in; kind stays Failed by default.
    if (root.empty()) {
        result.error = "pasta de dados desconhecida (HOME não definido)";
        return result;
    }
    const std::string folder = UnitBackupFolder(root, unitCode);
    if (auto err = MakeFolders(folder, sync)) {
        result.error = *err;
        return result;
    }
    // Leftover temporaries are handed to RemoveStaleTemporaries with IsBackupTemporary as the
    // filter, before the listing.
    RemoveStaleTemporaries(folder, IsBackupTemporary);
    const auto existing = ListBackups(root, unitCode);
    if (!existing.empty()) {
        const auto newest = ReadBackup(existing.front().path);
        // Only the newest backup is compared, so an image equal to an older backup is stored
        // again.
        if (newest && std::equal(newest->begin(), newest->end(), image.begin(), image.end())) {
            result.kind = BackupResult::Kind::SameAsNewest;
            result.path = existing.front().path;
            return result;
        }
    }

    // Written under a temporary name, then linked to its final name: the final name never
    // shows a partial file, and link() refuses to replace an earlier backup.
    std::string tmpl = folder + "/" + kBackupTemporaryPrefix + "XXXXXX";
    Fd fd(::mkstemp(tmpl.data()));
    if (fd.get() < 0) {
        result.error = folder + ": " + Reason(errno);
        return result;
    }
    LockTemporary(fd.get());
    const std::string tmp = tmpl;
    // Removes the temporary name and returns a copy of the result marked Failed.
    auto fail = [&](const std::string& why) {
        ::unlink(tmp.c_str());
        result.kind = BackupResult::Kind::Failed;
        result.error = why;
        return result;
    };
    if (!WriteAll(fd.get(), image.data(), image.size()) || sync(fd.get()) != 0)
        return fail(tmp + ": " + Reason(errno));
    // close() can report a write error that was deferred; release() leaves the Fd empty so the
    // descriptor is not closed twice.
    if (::close(fd.release()) != 0) return fail(tmp + ": " + Reason(errno));

    // A name newer than every existing one, so "newest first" stays the order of keeping
    // even when the clock stepped back.
    auto at = now;
    // If the newest backup is named .500 and now is .200, the new name takes .501.
    if (!existing.empty() && existing.front().time >= at) at = existing.front().time + std::chrono::milliseconds(1);
    // Up to 1000 names, each 1 ms later. Only EEXIST, meaning a name already taken, moves on to
    // the next try; any other error fails.
    for (int attempt = 0; attempt < 1000; ++attempt, at += std::chrono::milliseconds(1)) {
        const std::string path = folder + "/" + BackupStem(at) + kBackupSuffix;
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            ::unlink(tmp.c_str());
            // kind is still Failed here, although the backup file exists under its final name.
            if (const int error = SyncFolder(folder, sync)) {
                result.error = folder + ": " + Reason(error);
                return result;
            }
            result.kind = BackupResult::Kind::Stored;
            result.path = path;
            return result;
        }
        if (errno != EEXIST) return fail(path + ": " + Reason(errno));
    }
    return fail(folder + ": " + Reason(EEXIST));
}

// A missing folder gives an empty list. lstat skips symbolic links and other non-regular entries
// that happen to match the name pattern.
std::vector<BackupEntry> ListBackups(const std::string& root, const std::string& unitCode) {
    std::vector<BackupEntry> entries;
    const std::string folder = UnitBackupFolder(root, unitCode);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const auto time = ParseBackupName(name);
        if (!time) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back({path, IsoUtc(*time), *time});
    }
    ::closedir(dir);
    // Newest first; equal times fall back to the path, so the order does not depend on readdir.
    std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return entries;
}

std::optional<std::vector<uint8_t>> ReadBackup(const std::string& path) {
    return ReadExactly(path, kBackupImageBytes);
}

std::string HexXor8(uint8_t xor8) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", xor8);
    return buf;
}

std::string HexSum32(uint32_t sum32) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", sum32);
    return buf;
}

std::string FirmwareText(int major, int minor) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "v%d.%d", major, minor);
    return buf;
}

// The column order must match the fields array in ServiceRecordLine.
std::string ServiceRecordHeader() {
    return "time_utc,port,unit_id,hardware,firmware_before,firmware_after,configuration,config_xor8,config_sum32,"
           "result,reason\r\n";
}

// A comma comes before every field except the first, which keeps all 11 columns even when the
// first field is empty.
std::string ServiceRecordLine(const ServiceRecord& r) {
    const std::string* fields[] = {&r.time_utc,        &r.port,          &r.unit_id,     &r.hardware,
                                   &r.firmware_before, &r.firmware_after, &r.configuration, &r.config_xor8,
                                   &r.config_sum32,    &r.result,        &r.reason};
    std::string line;
    for (const std::string* f : fields) {
        if (!line.empty() || f != fields[0]) line += ',';
        line += CsvField(*f);
    }
    line += "\r\n";
    return line;
}

// The path is tried first with O_EXCL, which shows whether this call created the file. If it
// exists, it is opened plainly. ENOENT after EEXIST is a link to a file that does not exist yet.
// O_NONBLOCK keeps a FIFO from blocking the open, and the S_ISREG check then rejects it.
std::optional<std::string> AppendServiceRecord(const std::string& path, const ServiceRecord& record,
                                               const SyncCall& sync) {
    if (path.empty()) return std::string("pasta de dados desconhecida (HOME não definido)");
    // 0666 less the umask, as any file of the user's: a supervisor may read a bench's record.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    bool created = true;
    int raw = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (raw < 0 && errno == EEXIST) {
        created = false;
        raw = ::open(path.c_str(), kFlags);
        // A link to a file not made yet: made through the link.
        if (raw < 0 && errno == ENOENT) created = true, raw = ::open(path.c_str(), kFlags | O_CREAT, 0666);
    }
    Fd fd(raw);
    if (fd.get() < 0) return path + ": " + Reason(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return path + ": " + Reason(errno);
    if (!S_ISREG(st.st_mode)) return path + ": não é um arquivo comum";
    // A new file's name must survive a power cut as its lines do.
    if (created) {
        if (const int error = SyncFolder(FolderOf(path), sync)) return FolderOf(path) + ": " + Reason(error);
    }
    // Two writers (the window and a station, two stations) must not interleave their lines
    // or both write the header.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return path + ": " + Reason(errno);
    }
    // Stat again under the lock: another writer may have appended while this one waited. The size
    // decides whether the header goes first and where a failed write is cut back to.
    if (::fstat(fd.get(), &st) != 0) return path + ": " + Reason(errno);
    std::string text;
    if (st.st_size == 0) {
        text = ServiceRecordHeader();
    } else {
        // A last line left without its end (a crash, a hand edit) must not swallow this one.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        char last = '\n';
        if (reader >= 0) {
            if (::pread(reader, &last, 1, st.st_size - 1) != 1) last = '\n';
            ::close(reader);
        }
        // A file ending "…,OK," with no line end gets CR LF first, so the record starts its own
        // line.
        if (last != '\n') text = "\r\n";
    }
    text += ServiceRecordLine(record);
    if (!WriteAll(fd.get(), text.data(), text.size())) {
        const int err = errno;
        // A partial line (disk full) would spoil the next one: take it back.
        if (::ftruncate(fd.get(), st.st_size) != 0) {
        }
        return path + ": " + Reason(err);
    }
    // A nonzero sync result is reported with errno as it stands.
    if (sync(fd.get()) != 0) return path + ": " + Reason(errno);
    return std::nullopt;
}

std::string ServiceRecordPath() {
    const std::string root = HistoryRoot();
    return root.empty() ? std::string() : root + "/service-record.csv";
}

}  // namespace orvel
