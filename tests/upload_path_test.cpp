// The per-block path of an upload: the progress bar that holds its paints back, the frames
// built on the stack, the serial port's direct write and the receive buffer.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/controls.h"
#include "form_fixture.h"
#include "link/upload_blocks.h"
#include "platform/qt_serial_port.h"
#include "pty_pair.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 40ms;
constexpr int kBlocks = 44;

class PaintCounter : public QObject {
public:
    int paints = 0;
    int lastPainted = -1;  // the bar's position at its last paint
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            lastPainted = static_cast<QProgressBar*>(watched)->value();
        }
        return false;
    }
};

// A shown window with one bar in it, as the header holds ProgressBar1.
template <typename Bar>
struct BarWindow {
    QWidget window;
    Bar* bar;
    PaintCounter counter;
    template <typename... Args>
    explicit BarWindow(Args... args) : bar(new Bar(&window, args...)) {
        window.resize(560, 40);
        bar->setGeometry(5, 20, 548, 7);
        bar->setTextVisible(false);
        bar->setRange(0, kBlocks);
        bar->setValue(0);
        window.show();
        RunEventsFor(50);  // first paint of the window
        bar->installEventFilter(&counter);
    }
};

TEST(PacedProgressBar, TakesEveryPositionAtOnceButPaintsNoneInsideTheCall) {
    BarWindow<PacedProgressBar> w(kPause);
    int changed = 0;
    QObject::connect(w.bar, &QProgressBar::valueChanged, [&] { ++changed; });
    for (int k = 1; k <= kBlocks; ++k) {
        w.bar->SetPosition(k);
        ASSERT_EQ(w.bar->value(), k);
    }
    EXPECT_EQ(changed, kBlocks);
    EXPECT_EQ(w.counter.paints, 0);
    EXPECT_TRUE(w.bar->updatesEnabled());

    // The same moves through setValue paint inside the calls: what the pacing saves.
    BarWindow<QProgressBar> plain;
    for (int k = 1; k <= kBlocks; ++k) plain.bar->setValue(k);
    EXPECT_GT(plain.counter.paints, kBlocks / 2);
}

TEST(PacedProgressBar, PaintsABurstAtMostTwiceAndEndsShowingItsLastPosition) {
    BarWindow<PacedProgressBar> w(kPause);
    for (int k = 1; k <= kBlocks; ++k) w.bar->SetPosition(k);
    EXPECT_TRUE(WaitUntil([&] { return w.counter.paints >= 1; }, 3000ms));
    RunEventsFor(static_cast<int>(3 * kPause.count()));
    EXPECT_LE(w.counter.paints, 2);
    EXPECT_EQ(w.counter.lastPainted, kBlocks);

    // It looks as a plain bar at that position.
    BarWindow<QProgressBar> plain;
    plain.bar->setValue(kBlocks);
    EXPECT_EQ(w.window.grab().toImage(), plain.window.grab().toImage());
}

TEST(PacedProgressBar, PaintsThePositionsTakenDuringThePauseWhenItEnds) {
    BarWindow<PacedProgressBar> w(kPause);
    w.bar->SetPosition(1);
    ASSERT_TRUE(WaitUntil([&] { return w.counter.paints >= 1; }, 3000ms));
    const int painted = w.counter.paints;
    w.bar->SetPosition(2);
    w.bar->SetPosition(3);
    EXPECT_EQ(w.counter.paints, painted);
    EXPECT_TRUE(WaitUntil([&] { return w.counter.lastPainted == 3; }, 3000ms));
}

TEST(PacedProgressBar, LooksLikeAPlainBarAtEveryPositionWithOrWithoutItsText) {
    for (const bool text : {false, true}) {
        BarWindow<PacedProgressBar> paced(kPause);
        BarWindow<QProgressBar> plain;
        paced.bar->setTextVisible(text);
        plain.bar->setTextVisible(text);
        for (const int position : {0, 1, 17, kBlocks - 1, kBlocks}) {
            SCOPED_TRACE(std::to_string(position) + (text ? " with text" : ""));
            paced.bar->SetPosition(position);
            plain.bar->setValue(position);
            EXPECT_EQ(paced.window.grab().toImage(), plain.window.grab().toImage());
        }
    }
}

TEST(PacedProgressBar, MovedWhileHiddenItShowsItsLastPositionOnceShown) {
    BarWindow<PacedProgressBar> paced(kPause);
    BarWindow<QProgressBar> plain;
    paced.bar->hide();
    for (int k = 1; k <= kBlocks / 2; ++k) paced.bar->SetPosition(k);
    EXPECT_EQ(paced.bar->value(), kBlocks / 2);
    paced.bar->show();
    plain.bar->setValue(kBlocks / 2);
    EXPECT_TRUE(WaitUntil([&] { return paced.counter.lastPainted == kBlocks / 2; }, 3000ms));
    EXPECT_EQ(paced.window.grab().toImage(), plain.window.grab().toImage());
}

TEST(PacedProgressBar, APositionItAlreadyHasAsksForNoPaint) {
    BarWindow<PacedProgressBar> w(kPause);
    w.bar->SetPosition(0);
    RunEventsFor(static_cast<int>(2 * kPause.count()));
    EXPECT_EQ(w.counter.paints, 0);
}

TEST(PacedProgressBar, LeavesUpdatesOffWhenSomeoneElseTurnedThemOff) {
    BarWindow<PacedProgressBar> w(kPause);
    w.window.setUpdatesEnabled(false);
    w.bar->SetPosition(3);
    EXPECT_EQ(w.bar->value(), 3);
    EXPECT_FALSE(w.bar->updatesEnabled());
    w.window.setUpdatesEnabled(true);
    EXPECT_TRUE(w.bar->updatesEnabled());
}

// A job of `length` pattern bytes, as the engine holds it.
struct Job {
    Bytes data;
    TransferJob job;
    explicit Job(size_t length) : data(length) {
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>((i * 131 + i / 256) & 0xFF);
        job.JobCode = kCmdFirmwareBlock;
        job.Data = length ? data.data() : nullptr;
        job.DataLength = static_cast<uint32_t>(length);
        job.XOR8 = 0xE1;
        job.SUM32 = 0x0077CBAB;
        job.TransferId = 0xA55A;
        job.BlockCount = static_cast<uint32_t>(UploadBlockCount(length));
    }
};

TEST(StackBuiltFrames, AreTheBytesOfTheAllocatingBuildersForEveryBlock) {
    for (const size_t length : {size_t{89'828}, size_t{2032}, size_t{96}, size_t{1}, size_t{0}}) {
        SCOPED_TRACE(length);
        Job j(length);
        // Block 0 and the one past the count have no payload either way.
        for (uint32_t block = 0; block <= j.job.BlockCount + 1; ++block) {
            UploadPayloadBuffer payloadBytes;
            std::array<uint8_t, kToolFrameBufferBytes> frameBytes;
            const auto onStack = UploadBlockPayloadInto(j.job, block, payloadBytes);
            const auto allocated = UploadBlockPayload(j.job, block);
            ASSERT_EQ(onStack.has_value(), allocated.has_value()) << "block " << block;
            if (!allocated) continue;
            ASSERT_EQ(Bytes(onStack->begin(), onStack->end()), *allocated) << "block " << block;
            const auto frame = BuildFrameInto(j.job.JobCode, *onStack, frameBytes);
            ASSERT_EQ(Bytes(frame.begin(), frame.end()), BuildFrame(j.job.JobCode, *allocated)) << "block " << block;
        }
    }
}

TEST(StackBuiltFrames, AreEmptyWhenTheFrameDoesNotFitOrThePayloadIsTooLong) {
    const Bytes payload(54, 0x33);
    std::array<uint8_t, 61> tooSmall;  // a 54-byte payload makes a 62-byte frame
    EXPECT_TRUE(BuildFrameInto(kCmdConfigBlock, payload, tooSmall).empty());
    std::array<uint8_t, 62> exact;
    EXPECT_EQ(BuildFrameInto(kCmdConfigBlock, payload, exact).size(), 62u);
    const Bytes tooLong(kMaxPayloadBytes + 1, 0x00);
    std::vector<uint8_t> roomy(tooLong.size() + kFrameOverheadBytes);
    EXPECT_TRUE(BuildFrameInto(kCmdConfigBlock, tooLong, roomy).empty());
    EXPECT_TRUE(BuildFrame(kCmdConfigBlock, tooLong).empty());
}

// Frame number `n` of a firmware upload, numbered in its payload.
Bytes NumberedFrame(uint16_t n) {
    Bytes payload(54);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(n * 7 + i);
    payload[0] = static_cast<uint8_t>(n >> 8);
    payload[1] = static_cast<uint8_t>(n);
    return BuildFrame(kCmdFirmwareBlock, payload);
}

TEST(QtSerialPortWrites, QueueBehindBytesTheDriverHasNotTakenYet) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    QtSerialPort port;
    port.SetPortName(pty.SlavePath());
    ASSERT_TRUE(port.Open());
    Bytes expected;
    uint16_t n = 0;
    auto write = [&] {
        const Bytes frame = NumberedFrame(n);
        const int taken = port.Write(frame);
        if (taken < 0) return false;
        EXPECT_EQ(taken, static_cast<int>(frame.size()));
        expected.insert(expected.end(), frame.begin(), frame.end());
        ++n;
        return true;
    };
    // While the peer does not read, the driver takes frames until it is full; then they
    // wait in the port's queue.
    while (n < 20000 && port.BytesQueued() == 0) ASSERT_TRUE(write());
    ASSERT_GT(port.BytesQueued(), 0) << "the driver never filled up";
    // The peer takes a little, which makes room in the driver while the queue still
    // holds bytes. Frames written now, without the event loop running, must not overtake
    // the queue.
    ASSERT_EQ(pty.Read(512, 3000ms).size(), 512u);
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        write();  // refused once the queue is full: then it simply is not expected
        std::this_thread::sleep_for(5ms);
    }
    // Once the peer reads everything, it has every frame, in the order written.
    const Bytes rest = pty.Read(expected.size() - 512, 5000ms);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + 512) && rest.size() == expected.size() - 512)
        << "frames arrived out of order or incomplete";
    EXPECT_TRUE(port.Connected());
}

class ReceiveBuffer : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        OpenPortDirect();
    }
};

TEST_F(ReceiveBuffer, AnEventLargerThanTheBufferOnTheStackIsReadWhole) {
    const Bytes nack = {0xBC, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0xD1};
    for (const size_t total : {size_t{1948}, size_t{1949}, size_t{4096}}) {  // with 100 spare: 2048 fits, 2049 not
        SCOPED_TRACE(total);
        form->ErrorCounters = {};
        Bytes event = nack;
        event.resize(total, 0x5A);
        fake.port.Feed(event);
        EXPECT_EQ(form->ErrorCounters.Nacks, 1);
        EXPECT_EQ(form->ErrorCounters.Code20, 1);
        EXPECT_EQ(fake.port.Pending(), 0u);
    }
}

}  // namespace
}  // namespace orvel::testing
