// Road listeners: what the window tells those who keep or report a unit's road, and the
// one thing a listener may change (taking a completed read's image).
#include <chrono>

#include "config_fixture.h"
#include "link/frame.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// Turns each listener call into one text event in call order, so tests can check both that an
// event happened and which came first.
struct Recorder : RoadListener {
    std::vector<std::string> events;
    // This value is what ReadEnded returns, which decides whether the listener takes a completed
    // read's image.
    bool takeRead = false;
    // A red line is recorded as "log! " and a plain one as "log ".
    void LogLine(const std::string& text, bool red) override { events.push_back((red ? "log! " : "log ") + text); }
    void UnitIdentified(const DeviceInfo& info) override {
        events.push_back("unit " + std::to_string(info.FirmwareMajor) + "." + std::to_string(info.FirmwareMinor));
    }
    void UploadStarting(uint8_t code, std::span<const uint8_t> image) override {
        events.push_back("start " + std::to_string(code) + " " + std::to_string(image.size()));
    }
    void UploadEnded(uint8_t code, UploadEnd how, const std::string& reason) override {
        events.push_back("end " + std::to_string(code) + " " + std::to_string(static_cast<int>(how)) + " " + reason);
    }
    void ImageRead(std::span<const uint8_t> image) override {
        events.push_back("image " + std::to_string(image.size()));
    }
    bool ReadEnded(ReadEnd how, const std::string& reason) override {
        events.push_back("read " + std::to_string(static_cast<int>(how)) + " " + reason);
        return takeRead;
    }
    bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    // An absent event gives events.size(), which is past every real index.
    size_t IndexOf(const std::string& e) const {
        return static_cast<size_t>(std::find(events.begin(), events.end(), e) - events.begin());
    }
};

// Keeps only the low 16 bits, high byte first: 0x0102 gives {0x01, 0x02}.
Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

class RoadEvents : public ConfigFormTest {
protected:
    void SetUp() override {
        ConfigFormTest::SetUp();
        form->AddRoadListener(&rec);
        // 4096 is the same base that ServeRead subtracts from each requested address.
        form->DeviceInfo.ConfigBase = 4096;
        OpenPortDirect();
    }
    void TearDown() override {
        form->RemoveRoadListener(&rec);
        ConfigFormTest::TearDown();
    }
    // The bytes live in the fixture's data member because TransferJob.Data points into it, so they
    // must stay alive for the whole upload.
    void StartUpload(uint8_t code, size_t bytes) {
        data.assign(bytes, 0x33);
        form->TransferJob.JobCode = code;
        form->TransferJob.Data = data.data();
        form->TransferJob.DataLength = static_cast<uint32_t>(bytes);
        form->TxInit();
    }
    void Ack(uint32_t block) { fake.port.Feed(UnitFrame(kCmdAck, Be16(block))); }
    // Answers every request of a read with `image` until the read ends.
    void ServeRead(const Image& image) {
        fake.port.onWrite = [this, image](const Bytes& w) {
            // A read request is 14 bytes with the command at index 2, a big-endian address in
            // bytes 5 to 8 and a length in bytes 9 to 10.
            if (w.size() != 14 || w[2] != kCmdRead) return;
            const uint32_t address = (uint32_t{w[5]} << 24) | (uint32_t{w[6]} << 16) | (uint32_t{w[7]} << 8) | w[8];
            const uint16_t n = static_cast<uint16_t>((w[9] << 8) | w[10]);
            // The reply echoes the six address and length bytes, then the image slice: address
            // 4608 with n 16 sends image bytes 512 to 527.
            Bytes p(w.begin() + 5, w.begin() + 11);
            const size_t at = address - 4096;
            p.insert(p.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
            fake.port.FeedLater(UnitFrame(kCmdRead, p));
        };
        form->B_GetConfigClick();
        // The loop pumps events at most 20 times and stops as soon as the read is no longer
        // running.
        for (int i = 0; i < 20 && form->ReadRunning; ++i) RunEventsUntilIdle();
        // Without clearing this, later writes in the same test would still be answered as reads.
        fake.port.onWrite = nullptr;
    }

    Recorder rec;
    Bytes data;
};

TEST_F(RoadEvents, AnUploadIsToldAtItsStartAndAtEachWayItEnds) {
    StartUpload(kCmdConfigBlock, 96);
    EXPECT_TRUE(rec.Has("start 6 96"));
    EXPECT_LT(rec.IndexOf("log Iniciando atualização..."), rec.IndexOf("start 6 96"));
    // Three acks finish this 96-byte upload, which ends with how 0 and an empty reason.
    Ack(1), Ack(2), Ack(3);
    EXPECT_TRUE(rec.Has("end 6 0 "));
    EXPECT_LT(rec.IndexOf("log Atualização concluída com sucesso!"), rec.IndexOf("end 6 0 "));

    rec.events.clear();
    StartUpload(kCmdFirmwareBlock, 96);
    // Ten timer ticks with no ack end the firmware upload with how 1, and the reason is the same
    // text shown in the message box.
    for (int i = 0; i < 10; ++i) form->Timer1Timer();
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_TRUE(rec.Has("end 1 1 " + fake.boxes.shown[0].text));

    rec.events.clear();
    StartUpload(kCmdConfigBlock, 96);
    fake.port.Vanish();
    form->Timer1Timer();
    EXPECT_TRUE(rec.Has("end 6 2 Não há conexão ativa!"));
    // A vanished port gives how 2, and this count checks that the upload ended only once.
    EXPECT_EQ(std::count_if(rec.events.begin(), rec.events.end(), [](auto& e) { return e.rfind("end", 0) == 0; }), 1);
}

TEST_F(RoadEvents, AnImageTooLargeToSendIsARefusal) {
    form->TransferJob.JobCode = kCmdFirmwareBlock;
    form->TransferJob.Data = nullptr;
    // 70000 × 48 is 3,360,000 bytes; it is refused with how 3 and no start event.
    form->TransferJob.DataLength = 70'000u * 48u;
    form->TxInit();
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_TRUE(rec.Has("end 1 3 " + fake.boxes.shown[0].text));
    EXPECT_FALSE(rec.Has("start 1 3360000"));
}

TEST_F(RoadEvents, ACompleteReadIsToldBeforeTheReadBackAndAListenerMayTakeIt) {
    const Image good = BuiltImage(kDefaultPresetFields);
    ServeRead(good);
    ASSERT_TRUE(rec.Has("read 0 "));
    EXPECT_TRUE(rec.Has("image 2032"));
    // The read's end (how 0) comes before the image event, so a listener decides whether to take
    // it before the image is read back.
    EXPECT_LT(rec.IndexOf("read 0 "), rec.IndexOf("image 2032"));
    EXPECT_TRUE(rec.Has("log Leitura da configuração interna concluída!"));

    // Taken: no check, no repair, nothing written, even for an image the check would replace.
    rec.events.clear();
    rec.takeRead = true;
    Image blank;
    blank.fill(0xFF);
    const size_t writes = fake.port.writes.size();
    ServeRead(blank);
    EXPECT_TRUE(rec.Has("read 0 "));
    EXPECT_FALSE(rec.Has("log! Configuração inválida!"));
    // Only the five read requests are written, and the blank image stays in WorkArea.ReadImage as
    // it was read.
    EXPECT_EQ(fake.port.writes.size(), writes + 5) << "the five requests only";
    EXPECT_EQ(form->WorkArea.ReadImage, blank);
}

TEST_F(RoadEvents, AnInvalidImageIsToldBeforeItsRepairWhichIsAnUpload) {
    Image blank;
    blank.fill(0xFF);
    ServeRead(blank);
    ASSERT_TRUE(rec.Has("image 2032"));
    EXPECT_TRUE(rec.Has("log! Configuração inválida!"));
    // The repair shows up as a configuration upload (code 6) of the same 2032 bytes.
    ASSERT_TRUE(rec.Has("start 6 2032"));
    EXPECT_LT(rec.IndexOf("image 2032"), rec.IndexOf("log! Configuração inválida!"));
    EXPECT_LT(rec.IndexOf("image 2032"), rec.IndexOf("start 6 2032"));
}

TEST_F(RoadEvents, AReadGivenUpOrCutIsTold) {
    form->B_GetConfigClick();
    // Ten Timer3 ticks with no answer give the read up with how 1; a vanished port ends it with
    // how 2.
    for (int i = 0; i < 10; ++i) form->Timer3Timer();
    EXPECT_TRUE(rec.Has("read 1 A operação não pode ser concluida!"));
    rec.events.clear();
    form->B_GetConfigClick();
    fake.port.Vanish();
    form->Timer3Timer();
    EXPECT_TRUE(rec.Has("read 2 Não há conexão ativa!"));
}

TEST_F(RoadEvents, AnIdentifiedUnitIsToldAfterItsLinesAndARemovedListenerHearsNothing) {
    form->HandleInfoRecord(Bytes{});  // too short: nothing
    EXPECT_TRUE(rec.events.empty());
    // Every byte is 0x20, so the Id prints as groups of 20202020; bytes 37 to 40 make the version
    // 4.1.2.43.
    Bytes record(45, 0x20);
    record[0] = 1;  // not in operation mode
    record[37] = 4, record[38] = 1, record[39] = 2, record[40] = 43;
    record[41] = 0, record[42] = 0, record[43] = 0x10, record[44] = 0;
    form->HandleInfoRecord(record);
    ASSERT_TRUE(rec.Has("unit 2.43"));
    EXPECT_LT(rec.IndexOf("log Orvel v4.1.2.43\r\nId: 20202020 20202020 20202020"), rec.IndexOf("unit 2.43"));
    EXPECT_LT(rec.IndexOf("unit 2.43"), rec.IndexOf("log Buscando configuração interna..."));
    // SetLogRed makes the next appended line red, which reaches the listener as "log! x".
    form->SetLogRed();
    form->AppendLog("x");
    EXPECT_TRUE(rec.Has("log! x"));
    form->RemoveRoadListener(&rec);
    rec.events.clear();
    form->AppendLog("y");
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace orvel::testing
