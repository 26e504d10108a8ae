// The block upload engine against the fake port. Ticks are driven by calling Timer1Timer();
// acknowledgements arrive as unit frames through the receive path.
#include <chrono>
#include <utility>

#include "form_fixture.h"
#include "link/transfer_id.h"
#include "link/upload_blocks.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// One upload frame as the unit sees it.
struct Sent {
    uint8_t command = 0;
    uint16_t id = 0, block = 0, count = 0;
    Bytes rest;  // data bytes, or XOR8 + SUM32 in the final block
};

Sent Parse(const Bytes& f) {
    Sent s;
    if (f.size() < kFrameOverheadBytes + kUploadHeaderBytes || f[0] != kFrameStart || f[1] != kToolToUnit) {
        ADD_FAILURE() << "not an upload frame";
        return s;
    }
    // Payload length is big-endian in bytes 3 and 4; for an empty image's final block it is 11
    // (six id, block and count bytes plus XOR8 and SUM32), giving the 19-byte frame checked by the
    // empty-image test.
    const size_t n = size_t{f[3]} << 8 | f[4];
    EXPECT_EQ(f.size(), n + kFrameOverheadBytes);
    // The sum covers the header and payload and is compared in its low 24 bits against the three
    // big-endian bytes that follow the payload at offset n + 5.
    const uint32_t sum = ByteSum(std::span(f).first(n + kFrameHeaderBytes));
    EXPECT_EQ((uint32_t{f[n + 5]} << 16) | (uint32_t{f[n + 6]} << 8) | f[n + 7], sum & 0xFFFFFF);
    s.command = f[2];
    s.id = static_cast<uint16_t>(f[5] << 8 | f[6]);
    s.block = static_cast<uint16_t>(f[7] << 8 | f[8]);
    s.count = static_cast<uint16_t>(f[9] << 8 | f[10]);
    // Data starts after the six id, block and count bytes at offset 11 and ends with the payload
    // at 5 + n; the cast keeps the iterator arithmetic signed.
    s.rest.assign(f.begin() + 11, f.begin() + 5 + static_cast<long>(n));
    return s;
}

// Deterministic bytes without a short period, so a block from the wrong offset shows.
Bytes Pattern(size_t n) {
    // Each step is a 32-bit linear congruential update that wraps through unsigned overflow; the
    // byte comes from high bits 23 to 30, because the low bits of such a generator repeat with
    // short periods.
    Bytes b(n);
    uint32_t x = 0x12345678;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 23);
    }
    return b;
}

// Only the low 16 bits are kept, matching the two block-number bytes an acknowledgement carries.
Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// Drives the form's upload through the fake port: Start arms a job and sends block 1, Ack and Nack
// inject unit frames, Ticks runs the retry timer by hand, and the rest inspect what was written.
class UploadEngine : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // Ticks are driven by hand: keep the real timers from firing inside ProcessMessages.
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4}) t->setInterval(24h);
        // Opens the fake port so that Start's first block is written at once; tests that need a
        // closed or lost port change it afterwards.
        OpenPortDirect();
    }
    // TxInit runs the first tick inside this call, so block 1 is already written (or the job
    // already refused or ended) when Start returns. The default XOR8 and SUM32 show up in a final
    // block as 5A 01 02 03 04.
    void Start(uint8_t jobCode, const Bytes& data, uint8_t xor8 = 0x5A, uint32_t sum32 = 0x01020304) {
        // The job points into this fixture member, so the bytes stay alive after the caller's
        // argument is gone.
        image = data;
        form->TransferJob.JobCode = jobCode;
        // An empty image is passed as a null pointer with length 0, which is accepted; a null
        // pointer with a nonzero length is refused.
        form->TransferJob.Data = image.empty() ? nullptr : image.data();
        form->TransferJob.DataLength = static_cast<uint32_t>(image.size());
        form->TransferJob.XOR8 = xor8;
        form->TransferJob.SUM32 = sum32;
        form->TxInit();
    }
    void Ack(uint32_t block) { fake.port.Feed(UnitFrame(kCmdAck, Be16(block))); }
    void Nack() { fake.port.Feed(UnitFrame(kCmdNack, {})); }
    // Calls the timer slot synchronously, so each call is exactly one tick with no event loop
    // involved.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) form->Timer1Timer();
    }
    Sent Last() const { return Parse(fake.port.writes.back()); }
    size_t Writes() const { return fake.port.writes.size(); }
    // Block numbers of every write in order; repeated numbers reveal resends.
    std::vector<int> SentBlocks() const {
        std::vector<int> out;
        for (const auto& w : fake.port.writes) out.push_back(Parse(w).block);
        return out;
    }

    Bytes image;
};

// The count is ceil(length / 48) data blocks plus one final block: 2032 bytes are 42 full blocks
// and 16 bytes, so 43 + 1 = 44; 3,145,632 is exactly 65,534 × 48, so 65,535, and one more byte
// needs 65,536.
TEST(UploadBlockCount, CountsDataBlocksOf48BytesPlusTheFinalBlock) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 1},    {1, 2},       {47, 2},          {48, 2},          {49, 3},
        {96, 3},   {2032, 44},   {89'828, 1'873},  {3'145'632, 65'535}, {3'145'633, 65'536},
    };
    for (const auto& [length, blocks] : cases) EXPECT_EQ(UploadBlockCount(length), blocks) << length << " bytes";
}

// Block numbers past the data but below BlockCount yield no payload, block 0 and numbers above
// BlockCount yield none, and block BlockCount is always the final block.
TEST(UploadBlockPayload, NeverReadsOutsideTheImage) {
    const Bytes data = Pattern(100);
    TransferJob job;
    job.Data = data.data();
    job.DataLength = 100;
    job.BlockCount = 10;  // does not fit the length: blocks past the data carry nothing
    // Block 3 starts at offset 96 of the 100 bytes, so only 4 data bytes remain.
    EXPECT_EQ(UploadBlockPayload(job, 3)->size(), kUploadHeaderBytes + 4);
    EXPECT_FALSE(UploadBlockPayload(job, 4).has_value());
    EXPECT_FALSE(UploadBlockPayload(job, 0).has_value());
    EXPECT_FALSE(UploadBlockPayload(job, 11).has_value());
    job.Data = nullptr;
    EXPECT_FALSE(UploadBlockPayload(job, 1).has_value());
    EXPECT_EQ(UploadBlockPayload(job, 10)->size(), kUploadHeaderBytes + 5);  // the final block needs no data
}

// 2032 bytes give 44 blocks, so the progress bar maximum and the count field are 44, and block k
// is written only after block k − 1 is acknowledged.
TEST_F(UploadEngine, ConfigurationImageGoesOutIn44BlocksAndItsAcksCompleteTheJob) {
    const Bytes data = Pattern(2032);
    Start(kCmdConfigBlock, data, 0x53, 0x0007C9E9);
    EXPECT_EQ(form->ProgressBar1->maximum(), 44);
    Bytes received;
    for (uint32_t k = 1; k <= 44; ++k) {
        ASSERT_EQ(Writes(), k) << "block " << k << " goes out once its predecessor is acknowledged";
        const Sent s = Last();
        EXPECT_EQ(s.command, kCmdConfigBlock);
        EXPECT_EQ(s.id, 0xF800) << "drawn from the fixed clock with shift 5";
        EXPECT_EQ(s.block, k);
        EXPECT_EQ(s.count, 44);
        EXPECT_EQ(form->ProgressBar1->value(), static_cast<int>(k));
        // Blocks 1 to 42 carry 48 bytes and block 43 the remaining 2032 − 42 × 48 = 16; only the
        // sizes of these zero vectors are compared, while the final block must carry XOR8 then
        // SUM32 big-endian.
        const Bytes expected = k <= 42   ? Bytes(48, 0)
                               : k == 43 ? Bytes(16, 0)
                                         : Bytes{0x53, 0x00, 0x07, 0xC9, 0xE9};
        if (k < 44) {
            EXPECT_EQ(s.rest.size(), expected.size()) << "block " << k;
        } else {
            EXPECT_EQ(s.rest, expected);
        }
        // Concatenating the data blocks and comparing with the image proves that each block was
        // cut from the right offset.
        if (k < 44) received.insert(received.end(), s.rest.begin(), s.rest.end());
        Ack(k);
    }
    EXPECT_EQ(received, data);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Iniciando atualização...", "Atualizando configuração...",
                                                    "Atualização concluída com sucesso!"}));
    // Completion resets the progress bar, stops Timer1, re-enables the configuration button and
    // shows no box.
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->B_SetConfig->isEnabled());
    EXPECT_TRUE(fake.boxes.shown.empty());
}

// 96 bytes fill exactly two blocks, so no short data block precedes the final block 3.
TEST_F(UploadEngine, NinetySixBytesGoOutAsTwoFullBlocksAndTheFinalBlock) {
    const Bytes data = Pattern(96);
    Start(kCmdConfigBlock, data);
    Ack(1);
    Ack(2);
    ASSERT_EQ(Writes(), 3u);
    EXPECT_EQ(Parse(fake.port.writes[0]).rest, Bytes(data.begin(), data.begin() + 48));
    EXPECT_EQ(Parse(fake.port.writes[1]).rest, Bytes(data.begin() + 48, data.end()));
    EXPECT_EQ(Last().block, 3);
    EXPECT_EQ(Last().count, 3);
    EXPECT_EQ(Last().rest, (Bytes{0x5A, 0x01, 0x02, 0x03, 0x04}));
}

// Here block 1 is also the final block, so its acknowledgement goes straight to completion and the
// progress line logged elsewhere on the ack of block 1 never appears.
TEST_F(UploadEngine, EmptyImageSendsTheFinalBlockFirstAndItsAckCompletesWithoutTheProgressLine) {
    Start(kCmdConfigBlock, {}, 0x00, 0x00000000);
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(fake.port.writes[0].size(), 8u + 11u);
    EXPECT_EQ(Last().block, 1);
    EXPECT_EQ(Last().count, 1);
    EXPECT_EQ(Last().rest, (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(form->ProgressBar1->maximum(), 1);
    Ack(1);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Iniciando atualização...", "Atualização concluída com sucesso!"}));
    EXPECT_FALSE(form->Timer1->isActive());
}

// Each pass clears the log and writes, and Start replaces the previous job, so both job codes are
// checked from the same clean state.
TEST_F(UploadEngine, AckOfBlockOneLogsTheJobsProgressLineAndSendsBlockTwoAtOnce) {
    const std::pair<uint8_t, const char*> jobs[] = {{kCmdFirmwareBlock, "Atualizando firmware..."},
                                                    {kCmdConfigBlock, "Atualizando configuração..."}};
    for (const auto& [code, line] : jobs) {
        form->Log->clear();
        fake.port.writes.clear();
        Start(code, Pattern(200));
        Ack(1);
        ASSERT_EQ(Writes(), 2u);
        EXPECT_EQ(Last().command, code);
        EXPECT_EQ(Last().block, 2);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"Iniciando atualização...", line}));
    }
}

// With no acknowledgement a block is resent on the third tick; a stale ack of block 4 instead
// resends block 5 at once and sets RetryTicks back to 0, so the next resend waits for three more
// ticks.
TEST_F(UploadEngine, StaleAckResendsTheCurrentBlockAtOnceAndRestartsTheTickCount) {
    Start(kCmdConfigBlock, Pattern(2032));
    for (uint32_t k = 1; k <= 4; ++k) Ack(k);
    ASSERT_EQ(Last().block, 5);
    Ticks(2);
    ASSERT_EQ(Writes(), 5u);
    Ack(4);
    ASSERT_EQ(Writes(), 6u);
    EXPECT_EQ(Last().block, 5);
    EXPECT_EQ(form->TransferJob.RetryTicks, 0);
    Ticks(2);
    EXPECT_EQ(Writes(), 6u) << "counting starts again from the stale ack";
    Ticks(1);
    EXPECT_EQ(Writes(), 7u);
    EXPECT_EQ(Last().block, 5);
}

// The writes per tick show the initial send plus resends on ticks 3, 5 and 7; ticks 8 and 9 send
// nothing and tick 10 gives the job up with a box listing the counters.
TEST_F(UploadEngine, SilentUnitGetsBlockOneFourTimesAndTheJobIsGivenUpOnTickTen) {
    Start(kCmdFirmwareBlock, Pattern(500));
    // Set after Start because TxInit zeroes the counters, as the counter test further down shows.
    form->ErrorCounters.Code10 = 2;
    form->ErrorCounters.Code15 = 3;
    form->ErrorCounters.Code20 = 4;
    std::vector<size_t> writesAfterTick;
    for (int tick = 1; tick <= 10; ++tick) {
        form->Timer1Timer();
        writesAfterTick.push_back(Writes());
    }
    EXPECT_EQ(writesAfterTick, (std::vector<size_t>{1, 1, 2, 2, 3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(SentBlocks(), (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text,
              "A operação não foi concluida!\r\nNacks = 0\r\nCode10 = 2\r\nCode15 = 3\r\nCode20 = 4");
    EXPECT_EQ(fake.boxes.shown[0].caption, "ERRO #0x02");
    EXPECT_EQ(fake.boxes.shown[0].flags, uint32_t{MB_OK}) << "no icon";
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    // Giving up stops the timer and the progress bar but leaves the block position as it was.
    EXPECT_EQ(form->TransferJob.CurrentBlock, 1u) << "an abandoned job keeps its state";
}

// NACKs handled while a resend goes out tick at once; when they give the job up, the
// resending tick must not report it a second time.
TEST_F(UploadEngine, AJobGivenUpByNacksDuringAResendIsReportedOnce) {
    // Six ticks bring the retry count to just before the tick 7 resend.
    Start(kCmdFirmwareBlock, Pattern(500));
    for (int tick = 1; tick <= 6; ++tick) form->Timer1Timer();
    bool nacked = false;
    fake.port.onWrite = [&](const Bytes&) {
        // std::exchange returns the old flag and sets it, so only the first write injects NACKs;
        // the writes those NACKs trigger fall through and do not recurse.
        if (std::exchange(nacked, true)) return;
        for (int i = 0; i < 3; ++i) Nack();  // ticks 8, 9 and 10
    };
    form->Timer1Timer();  // tick 7 resends block 1
    ASSERT_TRUE(nacked);
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].caption, "ERRO #0x02");
    EXPECT_FALSE(form->Timer1->isActive());
}

// Each NACK advances the retry count like a tick, so the third one reaches the resend point of
// tick 3 and sends block 1 again.
TEST_F(UploadEngine, ThreeNacksWithoutATickMakeTheThirdOneResendTheBlock) {
    Start(kCmdConfigBlock, Pattern(2032));
    Nack();
    Nack();
    EXPECT_EQ(Writes(), 1u);
    Nack();
    EXPECT_EQ(Writes(), 2u);
    EXPECT_EQ(Last().block, 1);
    EXPECT_EQ(form->ErrorCounters.Nacks, 3);
}

// With no job running a NACK only increments its counter.
TEST_F(UploadEngine, NackWhileNoUploadRunsIsOnlyCounted) {
    Nack();
    EXPECT_EQ(form->ErrorCounters.Nacks, 1);
    EXPECT_TRUE(fake.port.writes.empty());
    EXPECT_TRUE(fake.boxes.shown.empty());
}

TEST_F(UploadEngine, PortLostDuringAJobEndsItOnTheNextTickWithTheNoConnectionBox) {
    Start(kCmdConfigBlock, Pattern(2032));
    Ack(1);
    Ack(2);
    // Block 3 is the block in flight after two acknowledgements, so progress shows 3.
    ASSERT_EQ(form->ProgressBar1->value(), 3);
    fake.port.Vanish();
    form->Timer1Timer();
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text, "Não há conexão ativa!");
    EXPECT_EQ(fake.boxes.shown[0].caption, "ERRO #0x01");
    EXPECT_EQ(fake.boxes.shown[0].flags, uint32_t{MB_OK}) << "no icon";
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_FALSE(form->Timer1->isActive());
    // No write happens after the port vanished; the tick ends the job instead of resending.
    EXPECT_EQ(Writes(), 3u);
}

// Timer1 may fire while a send lets events run. When that tick finds the port gone and
// ends the job, the sending tick must not start the timer again for a second report.
TEST_F(UploadEngine, PortLostWhileTheFirstBlockGoesOutIsReportedOnce) {
    bool lost = false;
    fake.port.onWrite = [&](const Bytes&) {
        if (std::exchange(lost, true)) return;
        fake.port.Vanish();
        // Calls the tick re-entrantly from inside the write, as a timer firing during the send
        // would.
        form->Timer1Timer();
    };
    Start(kCmdConfigBlock, Pattern(2032));
    ASSERT_TRUE(lost);
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].caption, "ERRO #0x01");
    EXPECT_FALSE(form->Timer1->isActive());
}

// Because the first tick runs inside TxInit, the closed port is found before any block is sent or
// any line logged.
TEST_F(UploadEngine, JobStartedWithThePortClosedLogsNothingAndEndsOnItsFirstTick) {
    fake.port.Close();
    Start(kCmdFirmwareBlock, Pattern(500));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(fake.port.writes.empty());
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].caption, "ERRO #0x01");
    EXPECT_FALSE(form->Timer1->isActive());
}

// One row of the auto-close table: device hardware and firmware version, whether the auto-close
// box is ticked, and whether the port is expected to close.
struct AutoCloseCase {
    uint8_t hardware, major, minor;
    bool ticked, closes;
};

// Only hardware 4 or 41 on firmware 2.43 with the box ticked closes the port, seen as Timer2
// running and ComboBox1 enabled; each other row changes one of those conditions.
TEST_F(UploadEngine, PortClosesAfterAConfigurationWriteOnlyForHardware4Or41At243WithTheBoxTicked) {
    const AutoCloseCase cases[] = {
        {4, 2, 43, true, true},   {41, 2, 43, true, true},  {3, 2, 43, true, false},
        {41, 2, 42, true, false}, {4, 2, 44, true, false},  {41, 2, 43, false, false},
    };
    for (const AutoCloseCase& c : cases) {
        const std::string name = "hardware " + std::to_string(c.hardware) + " firmware " +
                                 std::to_string(c.major) + "." + std::to_string(c.minor) +
                                 (c.ticked ? " ticked" : " not ticked");
        // These widgets are reset before each row so that their state reflects only this row's
        // completion.
        form->Timer2->stop();
        form->ComboBox1->setEnabled(false);
        form->B_SetConfig->setEnabled(false);
        form->Cb_COMAutoClose->setChecked(c.ticked);
        form->DeviceInfo.HardwareType = c.hardware;
        form->DeviceInfo.FirmwareMajor = c.major;
        form->DeviceInfo.FirmwareMinor = c.minor;
        Start(kCmdConfigBlock, Pattern(10));
        // Ten bytes make two blocks; an ack naming the final block completes the job without block
        // 1 ever being acknowledged.
        Ack(2);
        EXPECT_EQ(LogLines().back(), "Atualização concluída com sucesso!") << name;
        EXPECT_TRUE(form->B_SetConfig->isEnabled()) << name;
        EXPECT_EQ(form->Timer2->isActive(), c.closes) << name;
        EXPECT_EQ(form->ComboBox1->isEnabled(), c.closes) << name;
    }
}

// A firmware job's completion adds an empty line after the success line and clears InfoHandled,
// but leaves the configuration button as the fixture left it, disabled.
TEST_F(UploadEngine, FirmwareJobCompletionLogsAnEmptyLineAndLetsTheNextInfoRecordIn) {
    form->InfoHandled = true;
    Start(kCmdFirmwareBlock, Pattern(10));
    Ack(2);
    const auto log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Atualização concluída com sucesso!");
    EXPECT_EQ(log.back(), "");
    EXPECT_FALSE(form->InfoHandled);
    EXPECT_FALSE(form->B_SetConfig->isEnabled()) << "only a configuration write re-enables CONFIGURAR";
}

// A repeated ack of the final block runs the completion logging again but sends nothing.
TEST_F(UploadEngine, SecondAckOfTheFinalBlockRepeatsTheCompletion) {
    Start(kCmdConfigBlock, Pattern(96));
    Ack(1);
    Ack(2);
    Ack(3);
    Ack(3);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Iniciando atualização...", "Atualizando configuração...",
                                                    "Atualização concluída com sucesso!",
                                                    "Atualização concluída com sucesso!"}));
    EXPECT_EQ(Writes(), 3u);
}

// Two frames arrive in one Feed; the first ack advances the job to block 2 and the second frame is
// only counted in Code20, so neither the send of block 3 nor completion happens.
TEST_F(UploadEngine, OfTwoAcksInOneReceiveEventOnlyTheFirstIsHandled) {
    struct Case {
        const char* what;
        uint32_t second;  // block number of the ack that follows the ack of block 1
    } cases[] = {
        {"ack of the block sent next", 2},  // handled, it would send block 3
        {"ack of the final block", 44},     // handled, it would complete the job
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.port.writes.clear();
        form->Log->clear();
        Start(kCmdConfigBlock, Pattern(2032));
        ASSERT_TRUE(form->Timer1->isActive());
        Bytes event = UnitFrame(kCmdAck, Be16(1));
        const Bytes second = UnitFrame(kCmdAck, Be16(c.second));
        event.insert(event.end(), second.begin(), second.end());
        fake.port.Feed(event);
        EXPECT_EQ(SentBlocks(), (std::vector<int>{1, 2}));
        EXPECT_EQ(form->TransferJob.AckedBlock, 1u);
        EXPECT_EQ(form->ErrorCounters.Code20, 1);
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"Iniciando atualização...", "Atualizando configuração..."}));
    }
}

TEST_F(UploadEngine, EveryJobStartsWithTheErrorCountersAtZero) {
    Start(kCmdConfigBlock, Pattern(2032));
    Nack();
    // The counts below show that this run of seven 0xBC bytes raises Code10 by one, the 20 zero
    // bytes raise Code15 by one, and the command 0x09 frame raises none of the four.
    fake.port.Feed(Bytes(7, 0xBC));  // Code10
    fake.port.Feed(Bytes(20, 0x00));  // Code15
    fake.port.Feed(UnitFrame(0x09, {0x01, 0x02, 0x03}, 0x12));
    {
        Bytes nackThenMore = UnitFrame(kCmdNack, {});
        nackThenMore.push_back(0x55);  // Code20
        fake.port.Feed(nackThenMore);
    }
    const ErrorCounters& e = form->ErrorCounters;
    // Nacks is 2 from the two NACK frames; the byte after the second NACK accounts for Code20.
    ASSERT_EQ(std::vector<int32_t>({e.Nacks, e.Code10, e.Code15, e.Code20}), (std::vector<int32_t>{2, 1, 1, 1}));
    // The next job counts afresh, and its give-up box shows only its own events.
    Start(kCmdConfigBlock, Pattern(2032));
    EXPECT_EQ(std::vector<int32_t>({e.Nacks, e.Code10, e.Code15, e.Code20}), (std::vector<int32_t>{0, 0, 0, 0}));
    // Clears earlier boxes so that index 0 is the give-up box of the second job.
    fake.boxes.shown.clear();
    // Ten silent ticks reach the give-up point, as in the silent-unit test.
    Ticks(10);
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text,
              "A operação não foi concluida!\r\nNacks = 0\r\nCode10 = 0\r\nCode15 = 0\r\nCode20 = 0");
}

// An ack payload shorter than two bytes changes nothing: AckedBlock keeps its start value
// 0xFFFFFF, no ack is marked pending and only the start line is logged.
TEST_F(UploadEngine, AckWithoutItsTwoBlockNumberBytesIsIgnored) {
    Start(kCmdConfigBlock, Pattern(96));
    for (const Bytes& payload : {Bytes{}, Bytes{0x00}}) {
        fake.port.Feed(UnitFrame(kCmdAck, payload));
        EXPECT_EQ(Writes(), 1u);
        EXPECT_EQ(form->TransferJob.AckedBlock, 0xFFFFFFu);
        EXPECT_FALSE(form->TransferJob.AckPending);
        EXPECT_EQ(LogLines().size(), 1u);
    }
    // Bytes after the block number are not read.
    fake.port.Feed(UnitFrame(kCmdAck, {0x00, 0x01, 0xFF, 0xFF}));
    // The first two of the four bytes name block 1, so block 2 goes out and the trailing 0xFFFF is
    // not taken as a block number.
    EXPECT_EQ(Last().block, 2);
}

// With no job, acks, even one naming 0xFFFF, log nothing, enable nothing and send nothing.
TEST_F(UploadEngine, AckBeforeAnyUploadReportsNoSuccess) {
    Ack(5);
    Ack(0xFFFF);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(form->B_SetConfig->isEnabled());
    EXPECT_TRUE(fake.port.writes.empty());
}

// Once the job is given up, acks below its count of 44 are only marked pending, and with Timer1
// stopped nothing sends on their behalf.
TEST_F(UploadEngine, AckBelowTheCountAfterTheJobWasGivenUpSendsNothing) {
    Start(kCmdConfigBlock, Pattern(2032));
    Ticks(10);
    ASSERT_FALSE(form->Timer1->isActive());
    const size_t before = Writes();
    Ack(1);
    Ack(2);
    EXPECT_EQ(Writes(), before);
    EXPECT_TRUE(form->TransferJob.AckPending);
}

// An ack arriving inside the first send is only marked and is consumed by that first tick without
// advancing; later acks inside a send are handled at once, so after the tick-3 resend of block 1
// the 100-byte job runs through blocks 2, 3 and 4 and completes.
TEST_F(UploadEngine, AckInsideTheFirstSendOnlyMarksItSoBlockOneGoesAgainOnTickThree) {
    // A unit that answers each block before the write returns.
    fake.port.onWrite = [this](const Bytes& frame) {
        // Reads the block number from bytes 7 and 8, the same offsets Parse uses.
        const uint16_t block = static_cast<uint16_t>(frame[7] << 8 | frame[8]);
        fake.port.Feed(UnitFrame(kCmdAck, Be16(block)));
    };
    Start(kCmdConfigBlock, Pattern(100));
    EXPECT_EQ(Writes(), 1u);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_FALSE(form->TransferJob.AckPending) << "the first tick consumed it after its send";
    Ticks(2);
    EXPECT_EQ(Writes(), 1u);
    Ticks(1);
    EXPECT_EQ(SentBlocks(), (std::vector<int>{1, 1, 2, 3, 4}));
    EXPECT_EQ(LogLines().back(), "Atualização concluída com sucesso!");
    EXPECT_FALSE(form->Timer1->isActive());
}

// An empty image has one block, so an ack inside its only send completes the job before TxInit
// returns.
TEST_F(UploadEngine, OneBlockJobAcknowledgedInsideItsFirstSendStaysComplete) {
    fake.port.onWrite = [this](const Bytes&) { fake.port.Feed(UnitFrame(kCmdAck, Be16(1))); };
    Start(kCmdConfigBlock, {});
    EXPECT_EQ(LogLines().back(), "Atualização concluída com sucesso!");
    EXPECT_FALSE(form->Timer1->isActive()) << "a running timer would resend the block and give up";
    EXPECT_EQ(Writes(), 1u);
}

TEST_F(UploadEngine, NewJobWhoseFirstSendMeetsAStaleAckOfTheOldJobGoesOn) {
    Start(kCmdConfigBlock, Pattern(2032));
    Ack(1);
    Ack(2);
    ASSERT_TRUE(form->Timer1->isActive());
    // The old job's acknowledgement of block 40 arrives while the new job sends block 1:
    // judged against the new job's three blocks it runs the completion steps, and the
    // new job must still go on when the unit acknowledges its blocks.
    bool staleSent = false;
    // Only the first write of the new job receives the stale ack, so the later acknowledgements of
    // its blocks are fed normally.
    fake.port.onWrite = [&](const Bytes&) {
        if (!std::exchange(staleSent, true)) fake.port.Feed(UnitFrame(kCmdAck, Be16(40)));
    };
    Start(kCmdConfigBlock, Pattern(96));
    ASSERT_TRUE(staleSent);
    EXPECT_TRUE(form->Timer1->isActive()) << "the new job is left without its timer";
    // Ack 1 must advance to block 2 of 3, and acks 2 and 3 must end the job with the timer
    // stopped.
    const size_t before = Writes();
    Ack(1);
    ASSERT_EQ(Writes(), before + 1);
    EXPECT_EQ(Last().block, 2);
    EXPECT_EQ(Last().count, 3);
    Ack(2);
    Ack(3);
    EXPECT_EQ(Last().block, 3);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(LogLines().back(), "Atualização concluída com sucesso!");
}

// A job refused while the first block of the running one is being sent ends that job too:
// the tick that was sending must not start Timer1 again for it.
TEST_F(UploadEngine, AJobRefusedDuringTheFirstSendLeavesNoJobTicking) {
    // A second TxInit issued from inside the first write shares the same TransferJob, so refusing
    // it must also end the running job.
    bool refused = false;
    fake.port.onWrite = [&](const Bytes&) {
        if (std::exchange(refused, true)) return;
        // A null pointer with a nonzero length is the case that TxInit refuses with the
        // missing-image box.
        form->TransferJob.Data = nullptr;
        form->TransferJob.DataLength = 10;
        form->TxInit();
    };
    Start(kCmdConfigBlock, Pattern(2032));
    ASSERT_TRUE(refused);
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text, "A imagem a ser enviada não está disponível!");
    EXPECT_FALSE(form->Timer1->isActive()) << "the replaced job goes on ticking";
}

// Each job takes its id shift from IdShift and increments it: the first job used shift 5, this one
// 6, and 7 is left for the next job.
TEST_F(UploadEngine, NewJobWhileOneRunsStartsAfreshWithANewId) {
    Start(kCmdConfigBlock, Pattern(2032));
    Ack(1);
    Ack(2);
    const Bytes second = Pattern(96);
    Start(kCmdFirmwareBlock, second);
    EXPECT_EQ(Last().command, kCmdFirmwareBlock);
    EXPECT_EQ(Last().block, 1);
    EXPECT_EQ(Last().count, 3);
    EXPECT_EQ(Last().id, TransferIdFromText(fake.clock.text, 6, 0xFFFF));
    EXPECT_EQ(form->ProgressBar1->maximum(), 3);
    EXPECT_EQ(form->IdShift, 7);
}

TEST_F(UploadEngine, ImageOfUpTo65535BlocksIsSentAndALargerOneIsRefusedWithNothingSent) {
    // 65,534 full blocks plus the final block reach exactly the 0xFFFF limit of the two-byte count
    // field.
    Start(kCmdConfigBlock, Bytes(3'145'632, 0xA5));
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(Last().count, 0xFFFF);
    EXPECT_EQ(form->ProgressBar1->maximum(), 65'535);
    EXPECT_TRUE(fake.boxes.shown.empty());

    // One more byte needs 65,536 blocks, which the count field cannot carry, so the job is refused
    // before the start line is logged or anything is written.
    Start(kCmdConfigBlock, Bytes(3'145'633, 0xA5));
    EXPECT_EQ(Writes(), 1u);
    EXPECT_EQ(LogLines().size(), 1u) << "no second start line";
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text, "A imagem é grande demais para ser enviada!\r\nBlocos = 65536 (máximo 65535)");
    EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
    EXPECT_EQ(fake.boxes.shown[0].flags, MB_OK | MB_ICONHAND);
    EXPECT_FALSE(form->Timer1->isActive()) << "the replaced job does not go on";
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(UploadEngine, ImageWithALengthButNoBytesIsRefused) {
    // Fields are set by hand rather than through Start, which always pairs an empty image with
    // length 0.
    form->TransferJob.JobCode = kCmdConfigBlock;
    form->TransferJob.Data = nullptr;
    form->TransferJob.DataLength = 10;
    form->TxInit();
    EXPECT_TRUE(fake.port.writes.empty());
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].text, "A imagem a ser enviada não está disponível!");
    EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
}

}  // namespace
}  // namespace orvel::testing
