// Unit history: backups of accepted images and the service record's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "history/unit_history.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Image = std::array<uint8_t, kBackupImageBytes>;

// Builds a backup-sized image whose bytes all equal fill, so two images differ exactly when their
// fills do; the tests tell backups apart by these fills.
Image ImageOf(uint8_t fill) {
    Image image;
    image.fill(fill);
    return image;
}

// Reads the file in binary mode so CR LF line ends stay as written; a file that cannot be opened
// yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns seconds since the epoch into the system_clock time point that KeepBackup and the text
// helpers take.
std::chrono::system_clock::time_point At(time_t secs) { return std::chrono::system_clock::from_time_t(secs); }

// Each test gets a fresh temporary folder; root_ lies two levels below it and does not exist yet,
// so the code under test must make data and orveltool itself.
class HistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // Must stay below dir_: members initialize in declaration order, and this line reads the path
    // of the QTemporaryDir.
    std::string root_ = dir_.path().toStdString() + "/data/orveltool";
    const std::string unit_ = "0000000100000002000000AB";
};

// Each id word becomes eight upper-case hex digits, joined for the folder code and space-separated
// for the record; the XOR8 value pads to two digits and the SUM32 value to eight.
TEST(UnitHistoryText, IdsTimesAndHexAsShown) {
    const uint32_t id[3] = {0x1, 0xABCDEF, 0xFFFFFFFF};
    EXPECT_EQ(UnitIdCode(id), "0000000100ABCDEFFFFFFFFF");
    EXPECT_EQ(UnitIdListText(id), "00000001 00ABCDEF FFFFFFFF");
    EXPECT_EQ(IsoUtc(At(1797113159)), "2026-12-12T22:05:59Z");
    EXPECT_EQ(HexXor8(0x0E), "0x0E");
    EXPECT_EQ(HexSum32(0x77CBAB), "0x0077CBAB");
    EXPECT_EQ(FirmwareText(2, 42), "v2.42");
}

// Sets TZ for a scope.
class Zone {
public:
    // had_ notes whether TZ was set at all, so the destructor can unset it instead of leaving an
    // empty TZ, which is not the same as none.
    explicit Zone(const char* tz) : old_(std::getenv("TZ") ? std::getenv("TZ") : "") , had_(std::getenv("TZ")) {
        setenv("TZ", tz, 1);
        // tzset makes the C library reread TZ; without it, local time could still follow the
        // previous zone.
        tzset();
    }
    ~Zone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_;
};

// POSIX TZ strings count hours west of UTC as positive, so BRT3 is three hours behind and IST-5:30
// five and a half ahead; the same instant falls on the next day in the second zone.
TEST(UnitHistoryText, LocalTimesAsAPersonHereReadsThem) {
    const Zone brasilia("BRT3");  // UTC-3 all year
    EXPECT_EQ(IsoLocal(At(1797113159)), "2026-12-12T19:05:59-03:00");
    EXPECT_EQ(LocalTimeText(At(1797113159)), "12/12/2026 19:05:59");
    // Scopes nest: india's destructor runs first and puts BRT3 back, then brasilia's restores the
    // zone the test began with.
    const Zone india("IST-5:30");
    EXPECT_EQ(IsoLocal(At(1797113159)), "2026-12-13T03:35:59+05:30");
}

// Backups are named by UTC time to the millisecond with the .orvcfg suffix. A keep whose bytes
// equal the newest backup writes nothing and returns SameAsNewest with that backup's path.
TEST_F(HistoryTest, KeepsAnImageOnceAndANewOneBesideIt) {
    const auto a = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    ASSERT_EQ(a.kind, BackupResult::Kind::Stored) << a.error;
    EXPECT_EQ(a.path, root_ + "/units/" + unit_ + "/20261212T220559.000Z.orvcfg");
    EXPECT_EQ(ReadAll(a.path), std::string(kBackupImageBytes, '\1'));

    const auto same = KeepBackup(root_, unit_, ImageOf(1), At(1797113200));
    EXPECT_EQ(same.kind, BackupResult::Kind::SameAsNewest);
    EXPECT_EQ(same.path, a.path);

    // Same second, other bytes: a file of its own, never written over the first.
    const auto b = KeepBackup(root_, unit_, ImageOf(2), At(1797113159));
    ASSERT_EQ(b.kind, BackupResult::Kind::Stored) << b.error;
    EXPECT_NE(b.path, a.path);
    EXPECT_EQ(ReadAll(a.path), std::string(kBackupImageBytes, '\1'));

    // An image equal to an older backup but not the newest is kept again.
    const auto c = KeepBackup(root_, unit_, ImageOf(1), At(1797113300));
    // Only the newest backup is compared, so an older copy of fill 1 does not prevent a third
    // file.
    EXPECT_EQ(c.kind, BackupResult::Kind::Stored);

    // The listing is newest first: c, then b, then a. The UTC text comes from each file's name.
    const auto list = ListBackups(root_, unit_);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, c.path);
    EXPECT_EQ(list[1].path, b.path);
    EXPECT_EQ(list[2].path, a.path);
    EXPECT_EQ(list[2].timeUtc, "2026-12-12T22:05:59Z");
    EXPECT_EQ(*ReadBackup(list[1].path), std::vector<uint8_t>(kBackupImageBytes, 2));
}

// Every folder from root down to the unit's is 0700. QDir::Hidden lets a leftover dot-named
// temporary be counted, so a count of one means only the backup remains.
TEST_F(HistoryTest, FoldersArePrivateAndNoTemporaryFileIsLeft) {
    ASSERT_EQ(KeepBackup(root_, unit_, ImageOf(1), At(1797113159)).kind, BackupResult::Kind::Stored);
    for (const std::string& folder : {root_, root_ + "/units", root_ + "/units/" + unit_}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    QDir unitDir(QString::fromStdString(root_ + "/units/" + unit_));
    EXPECT_EQ(unitDir.entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// MakeFolders returns an empty optional on success. Only regular files named like backups are
// listed: notes.txt and the folder with a backup's name are not. The short file is listed, but
// ReadBackup refuses it for its size.
TEST_F(HistoryTest, ListingIgnoresOtherFilesAndWrongSizesAreNotBackups) {
    const std::string folder = root_ + "/units/" + unit_;
    ASSERT_FALSE(MakeFolders(folder));
    std::ofstream(folder + "/notes.txt") << "x";
    std::ofstream(folder + "/20261212T220559.000Z.orvcfg") << "short";
    ::mkdir((folder + "/20261212T220600.000Z.orvcfg").c_str(), 0700);
    const auto list = ListBackups(root_, unit_);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(ReadBackup(list[0].path));
    // The short file is no newest image to compare with: the real one is kept.
    EXPECT_EQ(KeepBackup(root_, unit_, ImageOf(3), At(1797113159)).kind, BackupResult::Kind::Stored);
    // A unit with no folder gives an empty list, not an error.
    EXPECT_TRUE(ListBackups(root_, "000000000000000000000000").empty());
}

// Root ignores mode bits, so the test is skipped under root. With root_ set to read and search
// only, units cannot be made, and the failure comes back as Kind::Failed carrying the system's
// error text.
TEST_F(HistoryTest, AFolderThatCannotBeMadeIsReportedNotThrown) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    ASSERT_FALSE(MakeFolders(root_));
    ASSERT_EQ(::chmod(root_.c_str(), 0500), 0);
    const auto r = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    ::chmod(root_.c_str(), 0700);
    // The mode goes back to 0700 before any check, so the temporary tree can still be removed when
    // an expectation fails.
    EXPECT_EQ(r.kind, BackupResult::Kind::Failed);
    EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
}

// A regular file at the unit folder's path blocks the folder, and an empty root fails as well;
// both are reported through kind and error.
TEST_F(HistoryTest, AFileWhereTheFolderShouldBeIsAFailure) {
    ASSERT_FALSE(MakeFolders(root_ + "/units"));
    std::ofstream(root_ + "/units/" + unit_) << "x";
    const auto r = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    EXPECT_EQ(r.kind, BackupResult::Kind::Failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(KeepBackup("", unit_, ImageOf(1), At(1)).kind, BackupResult::Kind::Failed);
}

// A field holding a comma, quote, CR or LF is quoted, with each inner quote doubled. Every line,
// the header included, ends in CR LF, so an all-empty record is ten commas for its eleven fields.
TEST(ServiceRecordLine, QuotesAsRfc4180Asks) {
    ServiceRecord r{"2026-12-12T22:05:59Z", "ttyACM0", "00000001 00000002 00000003", "4", "2.42", "2.43",
                    "repaired", "0x0E", "0x0000ABCD", "ERRO", "ERRO #0x02, \"sem resposta\"\r\nlinha 2"};
    EXPECT_EQ(ServiceRecordLine(r),
              "2026-12-12T22:05:59Z,ttyACM0,00000001 00000002 00000003,4,2.42,2.43,repaired,0x0E,0x0000ABCD,ERRO,"
              "\"ERRO #0x02, \"\"sem resposta\"\"\r\nlinha 2\"\r\n");
    EXPECT_EQ(ServiceRecordHeader(),
              "time_utc,port,unit_id,hardware,firmware_before,firmware_after,configuration,config_xor8,"
              "config_sum32,result,reason\r\n");
    ServiceRecord empty;
    EXPECT_EQ(ServiceRecordLine(empty), ",,,,,,,,,,\r\n");
}

// The header goes in only when this call creates the file. A file that already exists, even one
// without a header, only has lines appended after its content.
TEST_F(HistoryTest, RecordGetsAHeaderOnceAndAppendsOnly) {
    ASSERT_FALSE(MakeFolders(root_));
    const std::string path = root_ + "/service-record.csv";
    ServiceRecord a;
    a.result = "OK";
    ServiceRecord b;
    b.result = "ERRO";
    b.reason = "porta perdida";
    ASSERT_FALSE(AppendServiceRecord(path, a));
    ASSERT_FALSE(AppendServiceRecord(path, b));
    EXPECT_EQ(ReadAll(path), ServiceRecordHeader() + ServiceRecordLine(a) + ServiceRecordLine(b));
    // A file that is there already (another tool's, a station's) keeps its lines.
    const std::string other = root_ + "/other.csv";
    std::ofstream(other, std::ios::binary) << "kept\r\n";
    ASSERT_FALSE(AppendServiceRecord(other, a));
    EXPECT_EQ(ReadAll(other), "kept\r\n" + ServiceRecordLine(a));
}

// Only regular files are appended to. Opening a FIFO for writing would block until a reader came,
// so it must be refused first. A folder, a path under a missing folder and an empty path each
// return an error, shown here as true.
TEST_F(HistoryTest, RecordRefusesWhatIsNoRegularFile) {
    const std::string fifo = dir_.path().toStdString() + "/fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Refused at once, never waiting for a reader.
    EXPECT_TRUE(AppendServiceRecord(fifo, ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord(dir_.path().toStdString(), ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord(dir_.path().toStdString() + "/missing/x.csv", ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord("", ServiceRecord{}));
}

// XDG_DATA_HOME is used only when absolute. A relative value or none falls back to
// HOME/.local/share, and with no HOME either, both paths come back empty.
TEST(HistoryRootTest, FollowsXdgDataHomeOnlyWhenAbsolute) {
    const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(HistoryRoot(), "/srv/data/orveltool");
    EXPECT_EQ(ServiceRecordPath(), "/srv/data/orveltool/service-record.csv");
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", "/home/tec", 1);
    EXPECT_EQ(HistoryRoot(), "/home/tec/.local/share/orveltool");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(HistoryRoot(), "/home/tec/.local/share/orveltool");
    unsetenv("HOME");
    EXPECT_EQ(HistoryRoot(), "");
    EXPECT_EQ(ServiceRecordPath(), "");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// ------------------------------------------------------------------ durability and spreadsheets

// The path an open descriptor names, as the system resolves it.
std::string PathOfFd(int fd) {
    // readlink does not add a terminator, so its returned length builds the string; a failure
    // gives an empty path.
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Syncs as the system does and notes what was synced, in order.
struct SyncLog {
    std::vector<std::string> synced;
    // The callable replaces the plain fsync in KeepBackup and AppendServiceRecord. It still syncs,
    // so behaviour is kept, and the log records which folders and files were synced and in what
    // order.
    SyncCall Call() {
        // Captures this, so the SyncLog must outlive every call made through it.
        return [this](int fd) {
            synced.push_back(PathOfFd(fd));
            return ::fsync(fd);
        };
    }
};

// canonical resolves symlinks in the temporary path, so the expected paths match what /proc
// reports for the descriptors.
std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

// Sets the umask for a scope.
class Umask {
public:
    // umask returns the previous mask for the destructor to put back, even when an ASSERT leaves
    // the scope early.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// Under every mask, even 0777 which would clear all bits, each folder made must be exactly 0700.
// Checking 07777 also rules out setuid, setgid and sticky bits.
TEST_F(HistoryTest, FoldersAreMade0700WhateverTheUmaskAndFoldersThereAreLeftAlone) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        const std::string base = dir_.path().toStdString() + "/umask" + std::to_string(mask);
        {
            Umask umask(mask);
            ASSERT_EQ(MakeFolders(base + "/units/" + unit_), std::nullopt);
        }
        for (const std::string& folder : {base, base + "/units", base + "/units/" + unit_}) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
    }
    // A folder the user made otherwise keeps its mode.
    const std::string own = dir_.path().toStdString() + "/own";
    // mkdir's mode is cut by the umask, so chmod sets exactly 0750; MakeFolders must leave this
    // existing folder's mode as it found it.
    ASSERT_EQ(::mkdir(own.c_str(), 0750), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0750), 0);
    ASSERT_EQ(MakeFolders(own + "/inner"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Six syncs in order: each parent after a folder is made inside it (base, data, root, units), then
// the backup's temporary file, then the unit folder that holds its final name.
TEST_F(HistoryTest, ANewFolderIsSyncedIntoItsParentAndABackupIntoItsFolder) {
    const std::string base = dir_.path().toStdString();
    SyncLog log;
    const auto kept = KeepBackup(root_, unit_, ImageOf(7), At(1797113159), log.Call());
    ASSERT_EQ(kept.kind, BackupResult::Kind::Stored) << kept.error;
    const std::string folder = UnitBackupFolder(root_, unit_);
    // Each folder made is named in its parent, durably, before anything goes into it; the
    // backup's bytes, then its name.
    const std::vector<std::string> expected = {
        Canonical(base),          Canonical(base + "/data"),  Canonical(root_), Canonical(root_ + "/units"),
        std::string(),  // the backup's temporary file, looked at below
        Canonical(folder),
    };
    ASSERT_EQ(log.synced.size(), expected.size()) << ::testing::PrintToString(log.synced);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(log.synced[i], expected[i]) << i;
    // The temporary's name has a varying part, so only its folder and the .backup- prefix are
    // checked.
    EXPECT_NE(log.synced[4].find(folder + "/.backup-"), std::string::npos) << log.synced[4];
    EXPECT_EQ(log.synced[5], expected[5]);

    // Nothing new to make: only the new backup and its folder.
    log.synced.clear();
    // With every folder already there, only the new backup's temporary and its folder are synced.
    ASSERT_EQ(KeepBackup(root_, unit_, ImageOf(8), At(1797113160), log.Call()).kind, BackupResult::Kind::Stored);
    EXPECT_EQ(log.synced.size(), 2u) << ::testing::PrintToString(log.synced);
}

// A later keep removes a leftover temporary only when it is old and unlocked. The stale one goes;
// the fresh one, the one held under flock, and a name that merely contains .backup- all stay.
TEST_F(HistoryTest, ABackupKilledHalfWayLeavesATemporaryThatALaterOneRemoves) {
    const std::string folder = UnitBackupFolder(root_, unit_);
    ASSERT_FALSE(MakeFolders(folder));
    auto plant = [&](const std::string& name, bool old) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "partial";
        if (old) {
            // Backdates both access and modification times so these files look long abandoned.
            const timespec times[2] = {{1797000000, 0}, {1797000000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        return path;
    };
    const std::string stale = plant(".backup-Ab3xYz", true);
    const std::string fresh = plant(".backup-Fresh1", false);  // a keeping under way right now
    const std::string held = plant(".backup-Held01", true);    // a slow one, still writing
    const std::string notOurs = plant("notes.backup-old", true);
    // The lock is taken on a separate descriptor and held across KeepBackup, as a slow writer
    // elsewhere would hold it.
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_EQ(KeepBackup(root_, unit_, ImageOf(1), At(1797113159)).kind, BackupResult::Kind::Stored);
    ::close(holder);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
    EXPECT_EQ(ListBackups(root_, unit_).size(), 1u);
}

// The second keep's time is three hours earlier, yet its name sorts after the first and the newest
// entry reads the first's UTC second. The name follows the newest backup, not the stepped-back
// clock.
TEST_F(HistoryTest, AClockThatSteppedBackStillNamesTheNewBackupAfterTheNewest) {
    const auto first = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    ASSERT_EQ(first.kind, BackupResult::Kind::Stored);
    const auto second = KeepBackup(root_, unit_, ImageOf(2), At(1797113159) - 3h);
    ASSERT_EQ(second.kind, BackupResult::Kind::Stored);
    EXPECT_GT(second.path, first.path);
    const auto list = ListBackups(root_, unit_);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().path, second.path) << "the image kept last is the newest";
    EXPECT_EQ(list.front().timeUtc, "2026-12-12T22:05:59Z");
}

// Minor versions are not padded, so 5 prints as v2.5. A field starting with =, +, -, @, tab or CR
// gets a leading apostrophe so a spreadsheet reads it as text. When quoting is also needed, the
// quotes go around the apostrophe. An = later in a field is left alone.
TEST(ServiceRecordLine, NoFieldIsTakenForAFormulaAndVersionsStayText) {
    EXPECT_EQ(FirmwareText(2, 40), "v2.40");
    EXPECT_EQ(FirmwareText(2, 5), "v2.5");
    EXPECT_EQ(FirmwareText(255, 255), "v255.255");
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+5", "'+5"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r\nx", "\"'\r\nx\""},
        {"a=b", "a=b"},
        {"porta perdida", "porta perdida"},
        {"", ""},
    };
    // Each case is checked both in the last column and in the second, so the rule holds wherever
    // the field sits.
    for (const auto& c : cases) {
        ServiceRecord r;
        r.reason = c.field;
        EXPECT_EQ(ServiceRecordLine(r), std::string(",,,,,,,,,,") + c.written + "\r\n") << c.field;
        r = ServiceRecord{};
        r.port = c.field;
        EXPECT_EQ(ServiceRecordLine(r), std::string(",") + c.written + ",,,,,,,,,\r\n") << c.field;
    }
}

// When the file's last byte is not a line end, a CR LF goes in before the new line, so a cut-off
// line stays on its own row. A bare LF counts as an ending and gets nothing extra.
TEST_F(HistoryTest, ALineAfterALastLineLeftWithoutItsEndStartsALineOfItsOwn) {
    ASSERT_FALSE(MakeFolders(root_));
    const std::string path = root_ + "/record.csv";
    ServiceRecord a;
    a.result = "OK";
    ASSERT_FALSE(AppendServiceRecord(path, a));
    // A crash after half a line, or a hand edit that left no line end.
    std::ofstream(path, std::ios::binary | std::ios::app) << "2026-12-12T22:05:59Z,ttyACM0,000000";
    ASSERT_FALSE(AppendServiceRecord(path, a));
    EXPECT_EQ(ReadAll(path), ServiceRecordHeader() + ServiceRecordLine(a) + "2026-12-12T22:05:59Z,ttyACM0,000000\r\n" +
                                 ServiceRecordLine(a));
    // A file whose last line ends in a bare LF is fine as it is.
    const std::string unix = root_ + "/unix.csv";
    std::ofstream(unix, std::ios::binary) << "x\n";
    ASSERT_FALSE(AppendServiceRecord(unix, a));
    EXPECT_EQ(ReadAll(unix), "x\n" + ServiceRecordLine(a));
}

// The record file's mode is 0666 less the umask, unlike the 0700 folders. Creating the file syncs
// its folder and then the file; appending to an existing file syncs only the file.
TEST_F(HistoryTest, ARecordFollowsTheUmaskAndANewOneIsSyncedIntoItsFolder) {
    ASSERT_FALSE(MakeFolders(root_));
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const std::string path = root_ + "/record" + std::to_string(mask) + ".csv";
        SyncLog log;
        {
            Umask umask(mask);
            ASSERT_FALSE(AppendServiceRecord(path, ServiceRecord{}, log.Call()));
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
        // The new file's name, then its line.
        EXPECT_EQ(log.synced, (std::vector<std::string>{Canonical(root_), Canonical(path)}));
        log.synced.clear();
        ASSERT_FALSE(AppendServiceRecord(path, ServiceRecord{}, log.Call()));
        EXPECT_EQ(log.synced, std::vector<std::string>{Canonical(path)});
    }
}

}  // namespace
}  // namespace orvel
