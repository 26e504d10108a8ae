// The per-block path of an upload: the progress bar that holds its paints back and the
// serial port's direct write.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <chrono>
#include <thread>

#include "app/controls.h"
#include "form_fixture.h"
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

}  // namespace
}  // namespace orvel::testing
