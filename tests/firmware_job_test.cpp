// The firmware job: the embedded image and how the build recognises the placeholder, its
// frames, a whole run against a scripted unit, and the jump command.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "form_fixture.h"
#include "link/firmware/firmware_image.h"
#include "link/firmware/placeholder_marker.h"
#include "sim/child_process.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// Copies the embedded image, kFirmwareImageBytes long, into a vector so tests can compare it and
// iterate over it.
Bytes Image() { return Bytes(FirmwareImage, FirmwareImage + kFirmwareImageBytes); }
// Big-endian two-byte form of v; bits above 16 are dropped. For example, 1873 gives 0x07 0x51.
Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// A firmware frame has its 5-byte header and then the payload bytes 0xF8 0x00, so the block number
// sits big-endian at bytes 7 and 8.
uint16_t BlockOf(const Bytes& frame) { return static_cast<uint16_t>(frame[7] << 8 | frame[8]); }
// Strips the 5-byte frame header and the 3-byte sum, leaving the payload.
Bytes PayloadOf(const Bytes& frame) { return Bytes(frame.begin() + 5, frame.end() - 3); }

TEST(FirmwareImage, IsTheRepositorysBinByteForByte) {
    // ORVEL_SOURCE_DIR comes from the build, so the test reads the bin from the source tree
    // wherever it runs.
    std::ifstream in(ORVEL_SOURCE_DIR "/link/firmware/orvel-2.43.bin", std::ios::binary);
    ASSERT_TRUE(in.good());
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file, Image());
}

TEST(FirmwareImage, MatchesItsStoredLengthAndCheckValues) {
    // Recomputes the XOR of every byte and the wrapping 32-bit sum, to compare with the stored
    // constants.
    uint8_t xor8 = 0;
    uint32_t sum32 = 0;
    for (uint8_t b : Image()) {
        xor8 ^= b;
        sum32 += b;
    }
    EXPECT_EQ(kFirmwareImageBytes, 89'828u);
    EXPECT_EQ(xor8, kFirmwareXOR8);
    EXPECT_EQ(sum32, kFirmwareSUM32);
    EXPECT_EQ(kFirmwareXOR8, 0xE1);
    EXPECT_EQ(kFirmwareSUM32, 0x0077CBABu);
}

TEST(PlaceholderMarker, IsFoundWhereverItStandsAndOnlyWhole) {
    const std::string marker(kPlaceholderMarker);
    struct Case {
        const char* name;
        std::string text;
        bool placeholder;
    } cases[] = {
        {"empty", "", false},
        {"marker alone", marker, true},
        {"at the start", marker + " 2.43 - NOT FOR USE IN A UNIT", true},
        {"further in", std::string(5000, '\xFF') + marker + std::string(3, '\0'), true},
        {"cut short", marker.substr(0, marker.size() - 1), false},
        {"one letter changed", "ORVEL FIRMWARE PLACEHOLDEX", false},
        {"lower case", "orvel firmware placeholder", false},
        {"plain bytes", std::string(89'828, '\x5A'), false},
    };
    // Matching is exact and case-sensitive: the marker is found at any offset, even after 5000
    // bytes, and a copy one byte short is rejected.
    for (const Case& c : cases) {
        const Bytes bytes(c.text.begin(), c.text.end());
        EXPECT_EQ(IsPlaceholderImage(bytes), c.placeholder) << c.name;
    }
}

TEST(PlaceholderMarker, TheBuildKnowsWhetherTheEmbeddedImageIsThePlaceholder) {
    // FirmwareIsPlaceholder is produced by the build and must agree with scanning the embedded
    // bytes at run time.
    EXPECT_EQ(FirmwareIsPlaceholder, IsPlaceholderImage(Image()));
}

// The embedding step itself, run as the build runs it, on an image with the marker and on
// the same bytes without it (what the real image looks like to it).
TEST(PlaceholderMarker, TheEmbeddingStepRecordsWhatItFound) {
    const sim::TempDir dir{"orvel-embed"};
    ASSERT_TRUE(dir.Ok());
    Bytes marked = Image();
    // Writes the marker over the image bytes at offset 1000, so this copy is a placeholder
    // whatever the real image holds.
    std::copy(kPlaceholderMarker.begin(), kPlaceholderMarker.end(), marked.begin() + 1000);
    Bytes unmarked = marked;
    // Overwrites the first byte of each marker with a space, which breaks every match, including
    // any the image already held. The next search starts at that same spot and moves on, because
    // the byte there no longer matches.
    for (auto at = unmarked.begin();
         (at = std::search(at, unmarked.end(), kPlaceholderMarker.begin(), kPlaceholderMarker.end())) !=
         unmarked.end();)
        *at = ' ';
    ASSERT_FALSE(IsPlaceholderImage(unmarked));

    // Each pass writes the bytes, runs the build's embedding program on them, then reads the
    // generated source and what the program printed.
    for (const auto& [bytes, expected] : {std::pair{marked, "true"}, std::pair{unmarked, "false"}}) {
        const std::string image = dir.File("image.bin");
        const std::string out = dir.File("image.cpp");
        std::ofstream(image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string said = dir.File("said.txt");
        // Every path is single-quoted for the shell, and the program's standard output goes to
        // said.txt.
        const std::string command =
            std::string("'") + ORVEL_EMBED_FIRMWARE + "' '" + image + "' '" + out + "' >'" + said + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(source.find(std::string("const bool FirmwareIsPlaceholder = ") + expected + ";"), std::string::npos)
            << "expected " << expected;
        // The build says so only for the placeholder, so a real image builds quietly.
        std::ifstream saidIn(said);
        const std::string output{std::istreambuf_iterator<char>(saidIn), std::istreambuf_iterator<char>()};
        EXPECT_EQ(output.find("is the placeholder image") != std::string::npos, std::string_view(expected) == "true")
            << output;
    }
}

class FirmwareJob : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // Day-long intervals keep every timer from firing during a test, so only the acks the test
        // feeds move the job on. A started timer still reports isActive.
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4}) t->setInterval(24h);
        OpenPortDirect();
    }
    // Feeds the unit's acknowledgement naming a block, as a unit sends after receiving it.
    void Ack(uint32_t block) { fake.port.Feed(UnitFrame(kCmdAck, Be16(block))); }
};

TEST_F(FirmwareJob, StartsWithBlockOneOfTheImageAsCommandOne) {
    form->B_FwTxClick();
    ASSERT_EQ(fake.port.writes.size(), 1u);
    const Bytes& f = fake.port.writes[0];
    EXPECT_EQ(f[2], kCmdFirmwareBlock);
    // Payload header 0xF8 0x00, block 1 (0x0001) and the block total 1873 (0x0751), followed by
    // the first 48 image bytes.
    Bytes expected = {0xF8, 0x00, 0x00, 0x01, 0x07, 0x51};
    expected.insert(expected.end(), FirmwareImage, FirmwareImage + 48);
    EXPECT_EQ(PayloadOf(f), expected);
    // 1872 data blocks of up to 48 bytes plus one final block. 1871 × 48 = 89,808 bytes, which
    // leaves 20 of the 89,828 for the last data block.
    EXPECT_EQ(form->ProgressBar1->maximum(), 1873);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Iniciando atualização..."});
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(FirmwareJob, LastDataBlockCarriesTheLast20BytesAndTheFinalBlockTheCheckValues) {
    form->B_FwTxClick();
    // Each ack of block k makes the job send block k+1, so 1872 acks yield 1873 writes in all.
    for (uint32_t k = 1; k <= 1872; ++k) Ack(k);
    const auto& writes = fake.port.writes;
    ASSERT_EQ(writes.size(), 1873u);

    const Bytes block1872 = PayloadOf(writes[1871]);
    ASSERT_EQ(block1872.size(), 26u);
    EXPECT_EQ(Bytes(block1872.begin(), block1872.begin() + 6), (Bytes{0xF8, 0x00, 0x07, 0x50, 0x07, 0x51}));
    EXPECT_EQ(Bytes(block1872.begin() + 6, block1872.end()),
              Bytes(FirmwareImage + kFirmwareImageBytes - 20, FirmwareImage + kFirmwareImageBytes));

    // The final block, 1873, carries the stored XOR8 and then the SUM32 as four big-endian bytes:
    // E1, then 00 77 CB AB.
    EXPECT_EQ(PayloadOf(writes[1872]), (Bytes{0xF8, 0x00, 0x07, 0x51, 0x07, 0x51, 0xE1, 0x00, 0x77, 0xCB, 0xAB}));
    EXPECT_EQ(writes[1872][2], kCmdFirmwareBlock);
    EXPECT_EQ(form->ProgressBar1->value(), 1873);
}

TEST_F(FirmwareJob, UnitReporting242ReceivesTheWholeImageAndTheJobCompletes) {
    // A unit that acknowledges every block it receives, after the write has returned,
    // and keeps what it was sent.
    std::map<uint16_t, Bytes> blocks;
    std::vector<uint16_t> order;
    fake.port.onWrite = [&](const Bytes& frame) {
        ASSERT_EQ(frame[2], kCmdFirmwareBlock);
        const uint16_t block = BlockOf(frame);
        order.push_back(block);
        // Image data starts after the 5-byte frame header and the 6-byte block header, at byte 11.
        blocks[block] = Bytes(frame.begin() + 11, frame.end() - 3);
        fake.port.FeedLater(UnitFrame(kCmdAck, Be16(block)));
    };
    form->InfoHandled = false;
    // A 45-byte info record. Bytes 37 to 40 (4, 0, 2, 42) come out in the log as v4.0.2.42.
    Bytes info(45, 0);
    info[0] = 1;
    info[37] = 4;
    info[39] = 2;
    info[40] = 42;
    // Receiving the record is enough to start the firmware job; nothing is clicked.
    fake.port.Feed(UnitFrame(kCmdInfo, info));
    // The job starts inside the record's receive event, so each ack is handled after the
    // event that sent its block: the whole image goes out without a single resend.
    ASSERT_EQ(order.size(), 1873u);
    // Blocks went out as 1, 2, … 1873 in order, so none was resent or skipped.
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i + 1) << "frame " << i;
    Bytes received;
    for (uint16_t k = 1; k <= 1872; ++k) received.insert(received.end(), blocks[k].begin(), blocks[k].end());
    EXPECT_EQ(received, Image());
    EXPECT_EQ(blocks[1873], (Bytes{0xE1, 0x00, 0x77, 0xCB, 0xAB}));

    const auto log = LogLines();
    EXPECT_EQ(log, (std::vector<std::string>{"Orvel v4.0.2.42", "Id: 00000000 00000000 00000000",
                                             "Iniciando atualização...", "Atualizando firmware...",
                                             "Atualização concluída com sucesso!", ""}));
    EXPECT_FALSE(form->InfoHandled);
    EXPECT_FALSE(form->Timer1->isActive());
    // The progress bar goes back to 0 once the job completes.
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_TRUE(fake.boxes.shown.empty());
}

TEST_F(FirmwareJob, JumpSendsTheEightByteFrameAndTouchesNothingElse) {
    form->ProgressBar1->setValue(7);
    form->B_FwJumpClick();
    ASSERT_EQ(fake.port.writes.size(), 1u);
    // Start byte 0xBC, address 0x21, command 5, a zero length, then the sum 0xBC + 0x21 + 0x05 =
    // 0xE2 written as three bytes.
    EXPECT_EQ(fake.port.writes[0], (Bytes{0xBC, 0x21, 0x05, 0x00, 0x00, 0x00, 0x00, 0xE2}));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->ProgressBar1->value(), 7);
}

TEST_F(FirmwareJob, JumpWithThePortClosedSendsNothingAndShowsNothing) {
    fake.port.Close();
    form->B_FwJumpClick();
    EXPECT_TRUE(fake.port.writes.empty());
    EXPECT_TRUE(fake.boxes.shown.empty());
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace orvel::testing
