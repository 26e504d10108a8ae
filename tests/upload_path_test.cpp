// The per-block path of an upload: the progress bar that holds its paints back.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <chrono>

#include "app/controls.h"
#include "form_fixture.h"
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

}  // namespace
}  // namespace orvel::testing
