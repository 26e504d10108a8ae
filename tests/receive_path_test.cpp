/*
 * Feeds raw byte events to the form's receive handler through a fake port. Each test checks which
 * error counter rises, what is logged, and that every byte is taken. Counted() snapshots the four
 * counters so each case needs one comparison, and PrintTo lets gtest print a failing Counts. Some
 * tests stop the fake port from delivering and call VCPRxChar directly to control what the handler
 * finds.
 */
#include <QTimer>

#include "form_fixture.h"

namespace orvel::testing {
namespace {

// A whole 8-byte NACK sent to address 0x12, whose low nibble 2 the form accepts.
const Bytes kNack = {0xBC, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0xD1};

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Counts {
    int32_t nacks, code10, code15, code20;
    bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
    *os << "{Nacks " << c.nacks << ", Code10 " << c.code10 << ", Code15 " << c.code15 << ", Code20 " << c.code20 << "}";
}

class ReceivePath : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        OpenPortDirect();
    }
    Counts Counted() const {
        const ErrorCounters& e = form->ErrorCounters;
        return {e.Nacks, e.Code10, e.Code15, e.Code20};
    }
};

// Each row is the bytes of one receive event.
TEST_F(ReceivePath, CountsEachKindOfEventAsTheFailureTableSays) {
    Bytes badSum = UnitFrame(kCmdAck, {0x00, 0x01});
    // Flipping a bit of the last byte gives the wrong-sum case.
    badSum.back() ^= 0x01;
    // 1020 payload bytes is one more than the receiver takes. The 1019-byte frame is dropped only
    // for its unknown command.
    Bytes tooLong = UnitFrame(0x09, Bytes(1020, 0x00));
    const Bytes justFits = UnitFrame(0x09, Bytes(1019, 0xFF));
    Bytes truncated = UnitFrame(kCmdNack, {0x00, 0x00});
    // Dropping the last byte leaves a length field that promises more than arrived.
    truncated.pop_back();
    const Bytes frameThenMore = Join(UnitFrame(0x09, {0x01}), {0xAA, 0xBB});
    // Wrong destination and a wrong sum: dropped for its sum, without "Destino inválido!".
    Bytes echoedBadSum = UnitFrame(kCmdNack, {}, /*address=*/0x21);
    echoedBadSum.back() ^= 0x01;
    struct Case {
        const char* what;
        Bytes bytes;
        Counts counted;
    } cases[] = {
        {"8-byte NACK", kNack, {1, 0, 0, 0}},
        {"NACK followed by 3 bytes", Join(kNack, {1, 2, 3}), {1, 0, 0, 1}},
        {"7 bytes", Bytes(kNack.begin(), kNack.end() - 1), {0, 1, 0, 0}},
        {"1 byte", {0xBC}, {0, 1, 0, 0}},
        {"20 bytes starting with 0x00", Bytes(20, 0x00), {0, 0, 1, 0}},
        {"length 1020", tooLong, {0, 0, 0, 0}},
        {"length 1019, right sum, unknown command", justFits, {0, 0, 0, 0}},
        {"wrong sum", badSum, {0, 0, 0, 0}},
        {"wrong destination and wrong sum", echoedBadSum, {0, 0, 0, 0}},
        {"frame longer than the bytes received", truncated, {0, 0, 0, 0}},
        {"unknown command followed by more bytes", frameThenMore, {0, 0, 0, 1}},
        {"two NACKs in one event", Join(kNack, kNack), {1, 0, 0, 1}},
        {"two acknowledgements in one event", Join(UnitFrame(kCmdAck, {0, 1}), UnitFrame(kCmdAck, {0, 2})),
         {0, 0, 0, 1}},
        {"read reply with 6 payload bytes, then more bytes", Join(UnitFrame(kCmdRead, Bytes(6, 0x00)), {1, 2, 3}),
         {0, 0, 0, 0}},
    };
    // One event per case. Fewer than 8 bytes count Code10, and a first byte other than 0xBC counts
    // Code15. Bytes left after a frame count Code20, but not after a read reply. Frames that are
    // too long, truncated or have a wrong sum are dropped uncounted.
    for (const Case& c : cases) {
        form->ErrorCounters = {};
        fake.port.Feed(c.bytes);
        EXPECT_EQ(Counted(), c.counted) << c.what;
        EXPECT_EQ(fake.port.Pending(), 0u) << c.what << ": every byte was taken";
        EXPECT_TRUE(LogLines().empty()) << c.what << ": nothing is reported";
    }
}

TEST_F(ReceivePath, FrameEchoedBackFromTheToolIsReportedAndNotCounted) {
    fake.port.Feed(UnitFrame(kCmdNack, {}, /*address=*/0x21));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Destino inválido!"}));
    EXPECT_EQ(Counted(), (Counts{0, 0, 0, 0}));
}

TEST_F(ReceivePath, DestinationIsJudgedByTheLowNibbleOnly) {
    // 0x02, 0xF2 and 0x12 all end in 2 and are accepted; 0x21 above ends in 1 and is refused.
    for (uint8_t address : {0x02, 0xF2, 0x12}) fake.port.Feed(UnitFrame(kCmdNack, {}, address));
    EXPECT_EQ(form->ErrorCounters.Nacks, 3);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ReceivePath, FrameSplitOverTwoEventsIsLostAndCounted) {
    const Bytes frame = UnitFrame(kCmdNack, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 14 bytes
    struct Case {
        const char* what;
        size_t split;
        Counts counted;
    } cases[] = {
        {"7 + 7 bytes: both too short", 7, {0, 2, 0, 0}},
        {"6 + 8 bytes: too short, then no start byte", 6, {0, 1, 1, 0}},
        {"9 + 5 bytes: truncated frame, then too short", 9, {0, 1, 0, 0}},
    };
    // The halves are never joined. With 6 + 8, the second half starts with a payload zero, not
    // 0xBC. With 9 + 5, the first half is dropped as truncated without counting.
    for (const Case& c : cases) {
        form->ErrorCounters = {};
        fake.port.Feed(Bytes(frame.begin(), frame.begin() + static_cast<long>(c.split)));
        fake.port.Feed(Bytes(frame.begin() + static_cast<long>(c.split), frame.end()));
        EXPECT_EQ(Counted(), c.counted) << c.what;
    }
}

TEST_F(ReceivePath, ShortEventRunsTheUploadTickAtOnceWhileTimer1Runs) {
    // The tick finds the port gone and stops Timer1: proof that it ran inside the event.
    fake.port.SetRxHandler(nullptr);
    fake.port.Feed(Bytes(7, 0xBC));  // waits in the queue
    fake.port.Vanish();
    form->Timer1->start();
    form->VCPRxChar(7);
    EXPECT_EQ(form->ErrorCounters.Code10, 1);
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(ReceivePath, ShortEventLeavesTheUploadEngineAloneWhileTimer1IsStopped) {
    fake.port.SetRxHandler(nullptr);
    fake.port.Feed(Bytes(7, 0xBC));
    fake.port.Vanish();
    form->VCPRxChar(7);
    EXPECT_EQ(form->ErrorCounters.Code10, 1);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(fake.boxes.shown.empty());  // an upload tick on a lost port would say so
}

TEST_F(ReceivePath, ShortReadUsesOnlyTheBytesTheReadReturned) {
    fake.port.readLimit = 7;  // the first event's read stops one byte short of the NACK
    fake.port.Feed(kNack);
    EXPECT_EQ(form->ErrorCounters.Nacks, 0);
    EXPECT_EQ(form->ErrorCounters.Code10, 2);  // 7 bytes, then the 1 left behind
}

TEST_F(ReceivePath, BytesArrivingDuringAnEventAreReportedByTheNextOne) {
    // Fires while the first event lets events run. The second NACK is not joined to the first
    // read, so there is no Code20, and the next event counts it.
    QTimer::singleShot(0, form.get(), [&] { fake.port.Feed(kNack); });  // runs inside the first event
    fake.port.Feed(kNack);
    EXPECT_EQ(form->ErrorCounters.Nacks, 2);
    EXPECT_EQ(form->ErrorCounters.Code20, 0);
    EXPECT_EQ(fake.port.Pending(), 0u);
}

TEST_F(ReceivePath, EventCountsEvenWhenNoTransferRuns) {
    for (int i = 0; i < 3; ++i) fake.port.Feed(kNack);
    EXPECT_EQ(form->ErrorCounters.Nacks, 3);
}

}  // namespace
}  // namespace orvel::testing
