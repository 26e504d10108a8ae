// Unit history: backups of accepted images and the service record's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "history/unit_history.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Image = std::array<uint8_t, kBackupImageBytes>;

Image ImageOf(uint8_t fill) {
    Image image;
    image.fill(fill);
    return image;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::chrono::system_clock::time_point At(time_t secs) { return std::chrono::system_clock::from_time_t(secs); }

class HistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    std::string root_ = dir_.path().toStdString() + "/data/orveltool";
    const std::string unit_ = "0000000100000002000000AB";
};

TEST(UnitHistoryText, IdsTimesAndHexAsShown) {
    const uint32_t id[3] = {0x1, 0xABCDEF, 0xFFFFFFFF};
    EXPECT_EQ(UnitIdCode(id), "0000000100ABCDEFFFFFFFFF");
    EXPECT_EQ(UnitIdListText(id), "00000001 00ABCDEF FFFFFFFF");
    EXPECT_EQ(IsoUtc(At(1797113159)), "2026-12-12T22:05:59Z");
    EXPECT_EQ(HexXor8(0x0E), "0x0E");
    EXPECT_EQ(HexSum32(0x77CBAB), "0x0077CBAB");
    EXPECT_EQ(FirmwareText(2, 42), "2.42");
}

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
    EXPECT_EQ(c.kind, BackupResult::Kind::Stored);

    const auto list = ListBackups(root_, unit_);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, c.path);
    EXPECT_EQ(list[1].path, b.path);
    EXPECT_EQ(list[2].path, a.path);
    EXPECT_EQ(list[2].timeUtc, "2026-12-12T22:05:59Z");
    EXPECT_EQ(*ReadBackup(list[1].path), std::vector<uint8_t>(kBackupImageBytes, 2));
}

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
    EXPECT_TRUE(ListBackups(root_, "000000000000000000000000").empty());
}

TEST_F(HistoryTest, AFolderThatCannotBeMadeIsReportedNotThrown) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    ASSERT_FALSE(MakeFolders(root_));
    ASSERT_EQ(::chmod(root_.c_str(), 0500), 0);
    const auto r = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    ::chmod(root_.c_str(), 0700);
    EXPECT_EQ(r.kind, BackupResult::Kind::Failed);
    EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
}

TEST_F(HistoryTest, AFileWhereTheFolderShouldBeIsAFailure) {
    ASSERT_FALSE(MakeFolders(root_ + "/units"));
    std::ofstream(root_ + "/units/" + unit_) << "x";
    const auto r = KeepBackup(root_, unit_, ImageOf(1), At(1797113159));
    EXPECT_EQ(r.kind, BackupResult::Kind::Failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(KeepBackup("", unit_, ImageOf(1), At(1)).kind, BackupResult::Kind::Failed);
}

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
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that is there already (another tool's, a station's) keeps its lines.
    const std::string other = root_ + "/other.csv";
    std::ofstream(other, std::ios::binary) << "kept\r\n";
    ASSERT_FALSE(AppendServiceRecord(other, a));
    EXPECT_EQ(ReadAll(other), "kept\r\n" + ServiceRecordLine(a));
}

TEST_F(HistoryTest, RecordRefusesWhatIsNoRegularFile) {
    const std::string fifo = dir_.path().toStdString() + "/fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Refused at once, never waiting for a reader.
    EXPECT_TRUE(AppendServiceRecord(fifo, ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord(dir_.path().toStdString(), ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord(dir_.path().toStdString() + "/missing/x.csv", ServiceRecord{}));
    EXPECT_TRUE(AppendServiceRecord("", ServiceRecord{}));
}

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

}  // namespace
}  // namespace orvel
