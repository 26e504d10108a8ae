// The window's unit history on the road: the backup of every accepted image before anything
// overwrites it, and one service-record line per job that ends.
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_fixture.h"
#include "history/unit_history.h"
#include "history/unit_history_keeper.h"
#include "link/frame.h"

namespace orvel::testing {
namespace {

constexpr uint32_t kConfigBase = 4096;
constexpr uint32_t kUnit[3] = {0x4F52564C, 0x53494D00, 0x00000007};
const char* const kBackupFailedPrefix = "Cópia de segurança da configuração não foi salva: ";

Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// Points the history at a folder of the test's own; the previous one comes back at the end.
class DataHome {
public:
    DataHome() : old_(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "") {
        Use(dir_.path().toStdString());
    }
    ~DataHome() { setenv("XDG_DATA_HOME", old_.c_str(), 1); }
    static void Use(const std::string& path) { setenv("XDG_DATA_HOME", path.c_str(), 1); }
    std::string Path() const { return dir_.path().toStdString(); }

private:
    std::string old_;
    QTemporaryDir dir_;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window with a unit at 2.43 identified on an open fake port.
struct Bench {
    FakePlatform fake;
    std::unique_ptr<TForm1> form;

    Bench() {
        form = std::make_unique<TForm1>(fake.Get());
        form->Timer5Timer();
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4})
            t->setInterval(std::chrono::hours(24));
        fake.port.SetPortName("ttyORVEL3");
        EXPECT_TRUE(fake.port.Open());
        form->DeviceInfo.ConfigBase = kConfigBase;
        std::copy(std::begin(kUnit), std::end(kUnit), form->DeviceInfo.UnitId);
        form->DeviceInfo.HardwareType = 4;
        form->DeviceInfo.FirmwareMajor = 2;
        form->DeviceInfo.FirmwareMinor = 43;
        form->InfoHandled = true;
    }
    // Answers every read request with `image` until the read ends; `onConfigBlock` runs at
    // the first configuration block the window writes.
    void ServeRead(const Image& image, std::function<void()> onConfigBlock = nullptr) {
        bool seen = false;
        fake.port.onWrite = [this, image, onConfigBlock, &seen](const Bytes& w) {
            if (w.size() > 2 && w[2] == kCmdConfigBlock && !seen) {
                seen = true;
                if (onConfigBlock) onConfigBlock();
            }
            if (w.size() != 14 || w[2] != kCmdRead) return;
            const uint32_t address = (uint32_t{w[5]} << 24) | (uint32_t{w[6]} << 16) | (uint32_t{w[7]} << 8) | w[8];
            const uint16_t n = static_cast<uint16_t>((w[9] << 8) | w[10]);
            Bytes p(w.begin() + 5, w.begin() + 11);
            const size_t at = address - kConfigBase;
            p.insert(p.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
            fake.port.FeedLater(UnitFrame(kCmdRead, p));
        };
        form->B_GetConfigClick();
        for (int i = 0; i < 20 && form->ReadRunning; ++i) for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
        fake.port.onWrite = nullptr;
    }
    // Acknowledges every block of the running upload in turn.
    void AckAll() {
        for (uint32_t block = 1; block <= form->TransferJob.BlockCount; ++block)
            fake.port.Feed(UnitFrame(kCmdAck, Be16(block)));
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        const QTextDocument* doc = form->Log->document();
        if (doc->isEmpty()) return out;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
        return out;
    }
};

// A custom configuration a unit may hold: valid, but not the Rotaval preset.
Image CustomImage() {
    ConfigFields f = kDefaultPresetFields;
    f.VMX = 97;
    f.RPX = 3900;
    f.OPT_BGL = 42;
    return BuiltImage(f);
}

std::string UnitCode() { return UnitIdCode(kUnit); }

TEST(UnitHistoryKeeper, ARepairWritesOnlyAfterTheUnitsOldImageIsOnDisk) {
    DataHome home;
    Bench b;
    b.form->Cb_Rotaval->setChecked(true);
    const Image custom = CustomImage();
    std::vector<BackupEntry> atFirstBlock;
    std::optional<std::vector<uint8_t>> keptAtFirstBlock;
    b.ServeRead(custom, [&] {
        atFirstBlock = ListBackups(HistoryRoot(), UnitCode());
        if (!atFirstBlock.empty()) keptAtFirstBlock = ReadBackup(atFirstBlock.front().path);
    });
    ASSERT_EQ(atFirstBlock.size(), 1u) << "no backup when the repair sent its first block";
    ASSERT_TRUE(keptAtFirstBlock);
    EXPECT_TRUE(std::equal(custom.begin(), custom.end(), keptAtFirstBlock->begin(), keptAtFirstBlock->end()));
    // The repair went ahead: the Rotaval image is what the upload sends.
    const Image rotaval = BuiltImage(kRotavalPresetFields);
    EXPECT_TRUE(std::equal(rotaval.begin(), rotaval.end(), b.form->WriteImage.begin()));
    // The backup's folder and file are for the user alone.
    struct stat st {};
    ASSERT_EQ(::stat(UnitBackupFolder(HistoryRoot(), UnitCode()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(HistoryRoot().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Success says nothing in the log.
    for (const std::string& line : b.Log()) EXPECT_EQ(line.find("Cópia de segurança"), std::string::npos) << line;
}

TEST(UnitHistoryKeeper, IdenticalReadsMakeOneBackupAndAChangedImageAnother) {
    DataHome home;
    Bench b;
    const Image custom = CustomImage();
    b.ServeRead(custom);
    b.ServeRead(custom);
    EXPECT_EQ(ListBackups(HistoryRoot(), UnitCode()).size(), 1u);
    ConfigFields changed = kDefaultPresetFields;
    changed.TBGL = 9;
    b.ServeRead(BuiltImage(changed));
    EXPECT_EQ(ListBackups(HistoryRoot(), UnitCode()).size(), 2u);
}

TEST(UnitHistoryKeeper, ABackupThatFailsIsOneLogLineAndTheRoadGoesOnAsItWould) {
    const Image custom = CustomImage();
    auto road = [&](Bench& b) {
        b.form->Cb_Rotaval->setChecked(true);
        b.ServeRead(custom);
        return b.Log();
    };
    DataHome home;
    Bench good;
    const std::vector<std::string> expected = road(good);
    const Bytes goodWrites = good.fake.port.writes.back();

    // A data folder under a regular file cannot be made, not even by root.
    const std::string file = home.Path() + "/not-a-folder";
    std::ofstream(file) << "x";
    DataHome::Use(file + "/data");
    Bench bad;
    std::vector<std::string> lines = road(bad);
    const auto failed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind(kBackupFailedPrefix, 0) == 0; });
    ASSERT_NE(failed, lines.end());
    lines.erase(failed);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(bad.fake.boxes.shown.size(), good.fake.boxes.shown.size());
    EXPECT_EQ(bad.form->TransferJob.JobCode, kCmdConfigBlock);
    EXPECT_EQ(bad.form->WriteImage, good.form->WriteImage);
    EXPECT_EQ(bad.fake.port.writes.back(), goodWrites) << "the repair's first block is the same";
}

// One record line per way a job ends.
TEST(UnitHistoryKeeper, EachJobThatEndsAddsOneRecordLine) {
    DataHome home;
    Bench b;
    Bytes data(96, 0x33);
    auto startUpload = [&](uint8_t code) {
        b.form->TransferJob.JobCode = code;
        b.form->TransferJob.Data = data.data();
        b.form->TransferJob.DataLength = static_cast<uint32_t>(data.size());
        b.form->TxInit();
    };
    const std::string head = "ttyORVEL3,4F52564C 53494D00 00000007,4,";

    // "CONFIGURAR": written, OK, the check values of the image sent.
    b.fake.clock.now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + std::chrono::hours(9);
    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    b.AckAll();
    const Image defaults = BuiltImage(kDefaultPresetFields);
    const ImageCheckValues dv = ComputeCheckValues(defaults);
    // The repair of an image the read-back refused: repaired.
    Image blank;
    blank.fill(0xFF);
    b.ServeRead(blank);
    b.AckAll();
    // A firmware upload that completes: the version the tool carries afterwards; no
    // configuration values.
    b.form->DeviceInfo.FirmwareMinor = 42;
    startUpload(kCmdFirmwareBlock);
    b.AckAll();
    // A configuration write given up: ERRO with the box's text.
    b.form->DeviceInfo.FirmwareMinor = 43;
    b.form->B_SetConfigClick();
    for (int i = 0; i < 10; ++i) b.form->Timer1Timer();
    // A firmware upload whose port is lost: the old firmware stays.
    b.form->DeviceInfo.FirmwareMinor = 42;
    startUpload(kCmdFirmwareBlock);
    b.fake.port.Vanish();
    b.form->Timer1Timer();
    // "CONFIGURAR" with no port: no unit was served, no line.
    b.fake.port.Close();
    b.form->B_SetConfigClick();

    const std::string giveUp = b.fake.boxes.shown.at(0).text;
    ASSERT_EQ(b.fake.boxes.shown.at(0).caption, "ERRO #0x02");
    const std::string quotedGiveUp = "\"" + giveUp + "\"";  // holds CR LF: quoted
    // Versions as text; a firmware job leaves the configuration alone; an ERRO line names no
    // image, for what a write cut short left in the unit is not known.
    const std::vector<std::string> tails = {
        head + "v2.43,v2.43,written," + HexXor8(dv.XOR8) + "," + HexSum32(dv.SUM32) + ",OK,",
        head + "v2.43,v2.43,repaired," + HexXor8(dv.XOR8) + "," + HexSum32(dv.SUM32) + ",OK,",
        head + "v2.42,v2.43,none,,,OK,",
        head + "v2.43,v2.43,written,,,ERRO," + quotedGiveUp,
        head + "v2.42,v2.42,none,,,ERRO,Não há conexão ativa!",
    };
    // The give-up text's own CR LF stands inside quotes: walk the file record by record.
    std::string all = FileText(ServiceRecordPath());
    size_t at = all.find("\r\n") + 2;  // after the header
    for (const std::string& tail : tails) {
        // time_utc (the window's clock), then the rest
        ASSERT_LT(at, all.size());
        EXPECT_EQ(all.substr(at, 21), "2026-12-01T09:00:00Z,") << all.substr(at);
        EXPECT_EQ(all.substr(at + 21, tail.size()), tail) << all.substr(at);
        at += 21 + tail.size() + 2;
    }
    EXPECT_EQ(at, all.size());
}

TEST(UnitHistoryKeeper, AStaleAcknowledgementIsNoEndOfTheJobItArrivesIn) {
    DataHome home;
    Bench b;
    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    b.fake.port.Feed(UnitFrame(kCmdAck, Be16(44)));  // an earlier job's final block
    EXPECT_EQ(FileText(ServiceRecordPath()), "");
    for (int i = 0; i < 10; ++i) b.form->Timer1Timer();  // then the job is given up
    const std::string text = FileText(ServiceRecordPath());
    EXPECT_NE(text.find(",written,"), std::string::npos) << text;
    EXPECT_NE(text.find(",ERRO,"), std::string::npos) << text;
    EXPECT_EQ(text.find(",OK,"), std::string::npos) << text;
}

TEST(UnitHistoryKeeper, TheServiceRecordStartsWithItsHeaderInAFolderForTheUserAlone) {
    DataHome home;
    Bench b;
    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    b.AckAll();
    const std::string text = FileText(ServiceRecordPath());
    EXPECT_EQ(text.rfind(ServiceRecordHeader(), 0), 0u) << text;
    struct stat st {};
    ASSERT_EQ(::stat(HistoryRoot().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The file itself follows the umask, as the station's record does.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(ServiceRecordPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A blank or spoilt configuration is kept before the repair overwrites it, and the repair,
// once the unit has verified it, is the unit's current configuration: "CONFIGURAR" after it
// overwrites nothing without a copy, and "Restaurar" offers it.
TEST(UnitHistoryKeeper, EveryImageReadAndEveryVerifiedWriteIsKeptBeforeAnythingOverwritesIt) {
    DataHome home;
    Bench b;
    Image blank;
    blank.fill(0xFF);
    b.ServeRead(blank);
    std::vector<BackupEntry> list = ListBackups(HistoryRoot(), UnitCode());
    ASSERT_EQ(list.size(), 1u) << "the blank image, kept before its repair";
    EXPECT_EQ(*ReadBackup(list[0].path), std::vector<uint8_t>(blank.begin(), blank.end()));
    b.AckAll();  // the unit takes the repair
    const Image defaults = BuiltImage(kDefaultPresetFields);
    list = ListBackups(HistoryRoot(), UnitCode());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*ReadBackup(list[0].path), std::vector<uint8_t>(defaults.begin(), defaults.end()));

    // The technician writes another configuration over the repair: the repair has its copy.
    b.form->B_SetRotavalClick();
    b.form->B_SetConfigClick();
    b.AckAll();
    const Image rotaval = BuiltImage(kRotavalPresetFields);
    list = ListBackups(HistoryRoot(), UnitCode());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(*ReadBackup(list[0].path), std::vector<uint8_t>(rotaval.begin(), rotaval.end()));
    EXPECT_EQ(*ReadBackup(list[1].path), std::vector<uint8_t>(defaults.begin(), defaults.end()));

    // A write the unit never confirmed is not the unit's: nothing new is kept.
    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    for (int i = 0; i < 10; ++i) b.form->Timer1Timer();
    EXPECT_EQ(ListBackups(HistoryRoot(), UnitCode()).size(), 3u);
}

TEST(UnitHistoryKeeper, AfterTheClockSteppedBackTheNewBackupIsStillTheNewest) {
    DataHome home;
    Bench b;
    const auto t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + std::chrono::hours(9);
    b.fake.clock.now = t0;
    b.ServeRead(CustomImage());
    b.fake.clock.now = t0 - std::chrono::hours(2);  // the system's clock set back
    ConfigFields later = kDefaultPresetFields;
    later.TBGL = 9;
    const Image second = BuiltImage(later);
    b.ServeRead(second);
    const auto list = ListBackups(HistoryRoot(), UnitCode());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*ReadBackup(list[0].path), std::vector<uint8_t>(second.begin(), second.end()));
    EXPECT_EQ(list[0].timeUtc, "2026-12-01T09:00:00Z");
    EXPECT_GT(list[0].time, list[1].time);
    EXPECT_GT(list[0].path, list[1].path);
}

// Every job that began gets its line: closing the window in the middle of an upload too.
TEST(UnitHistoryKeeper, AJobCutShortByClosingTheWindowGetsItsLine) {
    DataHome home;
    Bench b;
    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    for (uint32_t block = 1; block <= 10; ++block) b.fake.port.Feed(UnitFrame(kCmdAck, Be16(block)));
    EXPECT_EQ(FileText(ServiceRecordPath()), "");
    b.form.reset();
    const std::string text = FileText(ServiceRecordPath());
    EXPECT_NE(text.find(",4F52564C 53494D00 00000007,4,v2.43,v2.43,written,,,ERRO,interrompido: janela fechada\r\n"),
              std::string::npos)
        << text;
}

// The windowless road reads every write back: the job's line waits for that verdict.
TEST(UnitHistoryKeeper, AHeldWriteIsOkOnlyWhenItsReadBackMatched) {
    DataHome home;
    Bench b;
    b.form->History().HoldWritesForReadBack(true);
    const Image defaults = BuiltImage(kDefaultPresetFields);
    const ImageCheckValues dv = ComputeCheckValues(defaults);
    Image spoilt = defaults;
    spoilt[5] ^= 0xFF;
    const ImageCheckValues sv = ComputeCheckValues(spoilt);

    b.form->B_SetDefaultsClick();
    b.form->B_SetConfigClick();
    b.AckAll();
    EXPECT_EQ(FileText(ServiceRecordPath()), "") << "acknowledged is not yet verified";
    b.form->History().WriteChecked(spoilt, false, "conferência falhou");
    // Matched: OK with the image written, now the unit's newest backup.
    b.form->B_SetConfigClick();
    b.AckAll();
    b.form->History().WriteChecked(defaults, true, {});
    // Acknowledged, then the road stopped before its read-back.
    b.form->B_SetConfigClick();
    b.AckAll();
    b.form->History().Interrupt("interrompido");
    b.form->History().Interrupt("twice");

    const std::string text = FileText(ServiceRecordPath());
    const std::string head = ",4F52564C 53494D00 00000007,4,v2.43,v2.43,written,";
    const size_t bad = text.find(head + HexXor8(sv.XOR8) + "," + HexSum32(sv.SUM32) + ",ERRO,conferência falhou\r\n");
    const size_t good = text.find(head + HexXor8(dv.XOR8) + "," + HexSum32(dv.SUM32) + ",OK,\r\n");
    const size_t stopped = text.find(head + ",,ERRO,interrompido\r\n");
    EXPECT_NE(bad, std::string::npos) << text;
    EXPECT_NE(good, std::string::npos) << text;
    EXPECT_NE(stopped, std::string::npos) << text;
    EXPECT_LT(bad, good);
    EXPECT_LT(good, stopped);
    EXPECT_EQ(text.find("twice"), std::string::npos);
    const auto list = ListBackups(HistoryRoot(), UnitCode());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*ReadBackup(list[0].path), std::vector<uint8_t>(defaults.begin(), defaults.end()));
    EXPECT_EQ(*ReadBackup(list[1].path), std::vector<uint8_t>(spoilt.begin(), spoilt.end()));
}

}  // namespace
}  // namespace orvel::testing
