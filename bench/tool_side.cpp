/*
 * Drives the real tool window in a process of its own for the benchmark: each "run LINK" line on
 * standard input becomes one connection, and each connection is answered with one result line.
 * RunOnce clicks the connect button and then follows the window through the firmware job, the
 * read-back and the configuration job by waiting on log lines through LogWatch. Meanwhile
 * BlockProbe records when the progress bar reached each block, and Job merges both records into a
 * JobTime. Both watchers are created per run and hooked to the form's log and progress bar, so
 * their records hold only that run. Every wait spins a nested Qt event loop, so the window's
 * timers, serial I/O and painting keep going while the code blocks.
 */
#include "bench/tool_side.h"

#include <sys/resource.h>

#include <QEventLoop>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/application.h"
#include "bench/job_times.h"
#include "platform/qt_serial_port.h"
#include "platform/real_platform.h"
#include "platform/recording_message_boxes.h"

namespace orvel::bench {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFirmwareJobBound = 60s;  // normally well under a second
constexpr auto kStepBound = 10s;         // announcement, read-back, configuration job
constexpr int kSettleMs = 300;           // first paint of the window
// Later steps are dropped rather than growing the vector, so recording never reallocates during a
// run. A run with more progress steps than this loses its later block times, and Job then rejects
// it.
constexpr size_t kProbeCapacity = 8192;  // progress steps of one run, reserved up front
// These texts are compared against whole log lines, so they must equal the window's output
// exactly. kJobStart and kJobDone mark both jobs, which are told apart only by where each search
// starts.
const QString kJobStart = QStringLiteral("Iniciando atualização...");
const QString kJobDone = QStringLiteral("Atualização concluída com sucesso!");
const QString kFirmwareAcked = QStringLiteral("Atualizando firmware...");
const QString kConfigurationAcked = QStringLiteral("Atualizando configuração...");
const QString kReadDone = QStringLiteral("Leitura da configuração interna concluída!");

// Any request to open something is dropped, so nothing outside this process is launched during a
// run.
class NoShell : public Shell {
public:
    void Open(const std::string&) override {}
};

// Lets timers, signals and painting proceed for about `ms` milliseconds. The single-shot timer is
// parented to the loop, so it goes away with it.
void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every line the log gains, with the moment it appeared and the process's CPU time then.
// The log tells when an upload starts, has block 1 acknowledged and ends.
class LogWatch {
public:
    struct Line {
        QString text;
        Clock::time_point when;
        std::chrono::nanoseconds cpu;
    };

    // The lambda captures `this`, so the destructor must disconnect it, or a later log change
    // would call into a destroyed watcher. Copying is deleted for the same reason.
    explicit LogWatch(QTextEdit* log) : log_(log) {
        connection_ = QObject::connect(log, &QTextEdit::textChanged, [this] { OnChanged(); });
    }
    ~LogWatch() { QObject::disconnect(connection_); }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // Index of the first line `text` at or after `from`, waiting up to `bound` for it.
    std::optional<size_t> WaitFor(const QString& text, size_t from, Clock::duration bound) {
        // Lines recorded before the call are found by the first scan. Otherwise the loop sleeps
        // until the deadline or until OnChanged quits it on a new line, then rescans from `from`.
        // Example: with a bound of 10 s and the line arriving after 2 s, the loop is quit at 2 s
        // and the rescan returns its index.
        const auto deadline = Clock::now() + bound;
        for (;;) {
            for (size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].text == text) return i;
            // The remaining time is truncated to milliseconds, so a sub-millisecond remainder
            // counts as expired.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            QEventLoop loop;
            // loop_ lets OnChanged end the wait when a line arrives instead of at the deadline. It
            // is reset after exec so that a later change cannot quit a loop that no longer exists.
            loop_ = &loop;
            QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
            loop.exec();
            loop_ = nullptr;
        }
    }
    const Line& At(size_t i) const { return lines_[i]; }
    // The last line `text` strictly between two indices, and how many there are.
    std::pair<std::optional<size_t>, int> Last(const QString& text, size_t after, size_t before) const {
        // Job reads the count as how often the acknowledgement line appeared. Example: after=3,
        // before=8, with matches at 5 and 7, the result is {7, 2}.
        std::pair<std::optional<size_t>, int> found{std::nullopt, 0};
        for (size_t i = after + 1; i < before; ++i)
            if (lines_[i].text == text) {
                found.first = i;
                ++found.second;
            }
        return found;
    }
    std::string Text() const {
        std::string all;
        // Joined with " | " so the whole log fits into a one-line failure reply.
        for (const Line& l : lines_) all += l.text.toStdString() + " | ";
        return all;
    }

private:
    void OnChanged() {
        // Wall time and CPU time are read before the document is inspected, to stamp the line as
        // close to the change as possible.
        const auto now = Clock::now();
        const auto cpu = CpuNow();
        const QTextDocument* doc = log_->document();
        const int blocks = doc->blockCount();
        const QString last = doc->lastBlock().text();
        // textChanged fires on any edit, not only on appended lines. A line is recorded only when
        // the block count or the last block's text differs from what was last seen, so repeated
        // signals for the same content add nothing.
        if (blocks == blocks_ && last == last_) return;
        blocks_ = blocks;
        last_ = last;
        // A document with one empty block is the cleared log. The seen state is updated, but no
        // line is added.
        if (last.isEmpty() && blocks == 1) return;  // cleared
        lines_.push_back({last, now, cpu});
        // Wakes a pending WaitFor so that it rescans at once.
        if (loop_) loop_->quit();
    }

    QTextEdit* log_;
    QMetaObject::Connection connection_;
    std::vector<Line> lines_;
    int blocks_ = 0;
    QString last_;
    QEventLoop* loop_ = nullptr;
};

// When the progress bar moved to each position: the engine sets it to the block number
// right after writing the block. Costs a signal and a clock reading per block.
class BlockProbe {
public:
    // Reserving up front, together with the capacity check in the slot, keeps each step to one
    // push_back without allocation.
    explicit BlockProbe(QProgressBar* bar) {
        steps_.reserve(kProbeCapacity);
        connection_ = QObject::connect(bar, &QProgressBar::valueChanged, [this](int value) {
            if (steps_.size() < steps_.capacity()) steps_.push_back({value, Clock::now()});
        });
    }
    ~BlockProbe() { QObject::disconnect(connection_); }
    BlockProbe(const BlockProbe&) = delete;
    BlockProbe& operator=(const BlockProbe&) = delete;

    // Send times by block number of the upload that ran between `from` and `to`.
    std::vector<Clock::time_point> SendTimes(Clock::time_point from, Clock::time_point to) const {
        // sent[0] is a placeholder, so each index equals a block number. A step is kept only when
        // its value is the next expected number, so repeats and resets are skipped and the first
        // time each block is reached wins. Example: values 1, 2, 2, 3 give {placeholder, t1, t2,
        // t3}.
        std::vector<Clock::time_point> sent(1);
        for (const Step& s : steps_) {
            // The window between the job's start line and done line keeps out the other job's
            // steps. A value of zero or less is the bar's reset.
            if (s.when < from || s.when > to || s.value <= 0) continue;
            if (static_cast<size_t>(s.value) == sent.size()) sent.push_back(s.when);
        }
        return sent;
    }

private:
    struct Step {
        int value;
        Clock::time_point when;
    };
    QMetaObject::Connection connection_;
    std::vector<Step> steps_;
};

std::optional<JobTime> Job(const LogWatch& log, const BlockProbe& probe, size_t start, size_t done,
                           const QString& firstAckedText, uint32_t blocks) {
    // afterFirst is measured from the last acknowledgement line before the done line, not the
    // first one.
    const auto [firstAcked, ackLines] = log.Last(firstAckedText, start, done);
    if (!firstAcked) return std::nullopt;
    const auto& s = log.At(start);
    const auto& a = log.At(*firstAcked);
    const auto& d = log.At(done);
    const auto sent = probe.SendTimes(s.when, d.when);
    // The extra one is the placeholder. Fewer entries mean some block number was never seen on the
    // bar within the job.
    if (sent.size() != blocks + 1) return std::nullopt;
    JobTime t;
    t.whole = std::chrono::duration_cast<std::chrono::nanoseconds>(d.when - s.when);
    t.afterFirst = std::chrono::duration_cast<std::chrono::nanoseconds>(d.when - a.when);
    t.cpuAfterFirst = d.cpu - a.cpu;
    t.cpuWhole = d.cpu - s.cpu;
    t.blockMedian = MedianBlockInterval(sent);
    // ackLines is at least 1 here. Each repeat of the acknowledgement line counts as a stall of
    // block 1, so a single line gives 0.
    t.firstBlockStalls = ackLines - 1;
    return t;
}

// One connection of the window to a fresh unit: the firmware job that the unit's record
// starts, the read-back after its restart, then "CONFIGURAR".
std::string RunOnce(TForm1& form, RecordingMessageBoxes& boxes, const std::string& link, uint32_t firmwareBlocks,
                    uint32_t configurationBlocks) {
    // Clearing shown boxes means only this run's message boxes count. The combo box holds only
    // `link`, so the connect click uses it.
    boxes.shown.clear();
    form.ComboBox1->clear();
    form.ComboBox1->addItem(QString::fromStdString(link));
    form.ComboBox1->SetItemIndex(0);
    LogWatch log(form.Log);
    BlockProbe probe(form.ProgressBar1);
    auto fail = [&](const std::string& what) {
        std::string why = what + "; log: " + log.Text();
        for (const auto& box : boxes.shown) why += "; box " + box.caption + ": " + box.text;
        // Newlines are flattened so that the reply stays one protocol line.
        for (char& c : why)
            if (c == '\n' || c == '\r') c = ' ';
        // The port is closed if it is open, so the next run starts disconnected.
        if (form.VCP.IsOpen()) form.ButtonVCPClick();
        return "fail " + why;
    };

    form.ButtonVCPClick();
    if (!form.VCP.IsOpen()) return fail("cannot open " + link);
    // Each wait starts just after the previously found line, so the second kJobStart search cannot
    // match the firmware job's start.
    const auto fwStart = log.WaitFor(kJobStart, 0, kStepBound);
    if (!fwStart) return fail("no firmware job");
    const auto fwDone = log.WaitFor(kJobDone, *fwStart + 1, kFirmwareJobBound);
    if (!fwDone) return fail("firmware job did not complete");
    const auto readDone = log.WaitFor(kReadDone, *fwDone + 1, kStepBound);
    // The configuration button must also be enabled, since clicking it next starts the
    // configuration job.
    if (!readDone || !form.B_SetConfig->isEnabled()) return fail("no configuration read after the restart");

    form.B_SetConfig->click();
    const auto cfgStart = log.WaitFor(kJobStart, *readDone + 1, kStepBound);
    if (!cfgStart) return fail("no configuration job");
    const auto cfgDone = log.WaitFor(kJobDone, *cfgStart + 1, kStepBound);
    if (!cfgDone) return fail("configuration job did not complete");
    if (!boxes.shown.empty()) return fail("message box shown");

    // The delayed close of "Fechar após configurar", when ticked, goes first.
    while (form.Timer2->isActive()) RunEventsFor(10);
    // ButtonVCPClick toggles the connection, so it is clicked only while the port is still open.
    // Clicking after the timer has already closed the port would reopen it.
    if (form.VCP.IsOpen()) form.ButtonVCPClick();
    // Lets the close's queued events run before the result is sent and the next command arrives.
    RunEventsFor(20);

    // Jobs are computed after the port is closed, from records that no longer grow.
    const auto firmware = Job(log, probe, *fwStart, *fwDone, kFirmwareAcked, firmwareBlocks);
    const auto configuration = Job(log, probe, *cfgStart, *cfgDone, kConfigurationAcked, configurationBlocks);
    if (!firmware || !configuration) return fail("a job without its acknowledgement line or with blocks missing");
    return "ok " + Serialize(*firmware) + " " + Serialize(*configuration);
}

}  // namespace

int ToolSideMain(const char* program, const std::string& folder, uint32_t firmwareBlocks,
                 uint32_t configurationBlocks) {
    // Offscreen is used only when no platform is set, so an explicit choice in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    // Qt keeps a reference to argc and uses argv for the application's lifetime, so both live in
    // this frame until the function returns.
    char* argv[] = {const_cast<char*>(program), nullptr};
    OrvelApplication app(argc, argv);
    SetUpApplication();
    QtSerialPort port;
    RecordingMessageBoxes boxes;
    SystemClock clock;
    NullWebBrowser web;
    NoShell shell;
    TForm1 form(Platform{port, boxes, clock, web, shell, folder + "/OrvelTool"});
    form.show();
    RunEventsFor(kSettleMs);
    // "ready" is sent only after the window has had its first paint, so the parent's first run
    // does not overlap start-up. std::endl flushes, which the parent's pipe read needs.
    std::cout << "ready" << std::endl;

    std::string line;
    // If standard input closes without "quit", the loop ends and the function returns 1.
    while (std::getline(std::cin, line)) {
        if (line.rfind("run ", 0) == 0) {
            std::cout << RunOnce(form, boxes, line.substr(4), firmwareBlocks, configurationBlocks) << std::endl;
        } else if (line == "quit") {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            // ru_maxrss is the peak resident size in kilobytes on Linux.
            std::cout << "rss " << usage.ru_maxrss << std::endl;
            return 0;
        } else {
            std::cout << "fail unknown command" << std::endl;
        }
    }
    return 1;
}

}  // namespace orvel::bench
