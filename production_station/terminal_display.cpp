/*
 * Shows the station's slots on one output stream in one of two modes chosen at construction. On a
 * terminal, every change only arms a 100 ms single-shot timer, so a burst of events gives one
 * Redraw of the whole block from Picture(). A one-second clock keeps elapsed times moving while
 * any unit runs. Messages and retired lines are printed above the block after erasing it, and
 * drawnLines_ tracks how far the cursor must climb next time. Without a terminal, each event
 * becomes a timestamped plain line, and progress is thinned per port.
 */
#include "production_station/terminal_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "history/unit_history.h"

namespace orvel::station {

namespace {

constexpr int kDefaultColumns = 120;
constexpr std::chrono::milliseconds kRedrawPause{100};
constexpr int kPlainProgressStep = 10;  // percent between progress lines in a plain log

std::string NowUtc() { return IsoUtc(std::chrono::system_clock::now()); }

// "registro atrasado: 3 linhas"
std::string RecordBehindText(int lines) {
    return "registro atrasado: " + std::to_string(lines) + (lines == 1 ? " linha" : " linhas");
}

int TerminalColumns(FILE* out) {
    winsize size{};
    // Unknown width, as on a pipe, falls back to 120 columns.
    if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

int TerminalRows(FILE* out) {
    winsize size{};
    if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    // Zero means the height is unknown; Draw then never trims the block.
    return 0;
}

}  // namespace

TerminalDisplay::TerminalDisplay(FILE* out, bool terminal, bool colour, QObject* parent)
    : QObject(parent), out_(out), terminal_(terminal), colour_(colour) {
    redraw_.setSingleShot(true);
    redraw_.setInterval(kRedrawPause);
    connect(&redraw_, &QTimer::timeout, this, &TerminalDisplay::Redraw);
    clock_.setInterval(std::chrono::seconds(1));
    connect(&clock_, &QTimer::timeout, this, &TerminalDisplay::Redraw);
}

void TerminalDisplay::SlotChanged(const SlotView& slot) {
    if (terminal_) {
        // An armed timer is left alone, so a stream of changes cannot keep postponing the redraw.
        if (!redraw_.isActive()) redraw_.start();
        return;
    }
    if (slot.state == SlotState::Empty) return;
    auto& [step, printed] = plainProgress_[slot.port];
    // A new step, or a percent that stops being known, starts that port's progress afresh, so the
    // next known percent prints at once.
    if (slot.step != step || slot.percent < 0) {
        step = slot.step;
        printed = -1;
    }
    if (slot.Finished() || slot.percent < 0 || slot.percent == printed) return;
    // A line prints on the first percent, on crossing a tenth, or at 100. With 37 printed, 42
    // prints because 4 > 3, while 39 does not.
    if (printed < 0 || slot.percent / kPlainProgressStep > printed / kPlainProgressStep || slot.percent == 100) {
        printed = slot.percent;
        Message(SlotName(slot), StepText(slot.step) + " " + std::to_string(slot.percent) + "%");
    }
}

void TerminalDisplay::SlotLine(const SlotView& slot, const std::string& text) {
    // On a terminal the live line says it all; the record keeps the outcome.
    if (!terminal_) Message(SlotName(slot), text);
}

void TerminalDisplay::SlotRetired(const SlotView& previous) {
    if (!terminal_) return;
    // The finished line moves above the block for good, before its port serves another unit.
    ClearBlock();
    // One column short of the width, so a full line does not wrap and throw off the line count the
    // block relies on.
    std::fprintf(out_, "%s\n", Coloured(previous, LiveLine(previous, TerminalColumns(out_) - 1)).c_str());
    std::fflush(out_);
    redraw_.start();
}

void TerminalDisplay::Note(const std::string& port, const std::string& text) {
    Message(port, text);
    if (terminal_) redraw_.start();
}

void TerminalDisplay::Finished(const StationPicture& last) {
    clock_.stop();
    redraw_.stop();
    if (terminal_) Draw(last);
    else
        Message("", SummaryLine(last.done, last.failed, 0, last.noUnit) +
                        (last.recordBehind > 0 ? "   " + RecordBehindText(last.recordBehind) : std::string()));
}

void TerminalDisplay::RecordBehind(int lines, const std::string& why) {
    // A line when the count changes; a new wording of the same fault is no news.
    if (lines > 0 && lines != recordBehind_) Message("", RecordBehindText(lines) + " na fila local: " + why);
    else if (lines == 0 && recordBehind_ > 0) Message("", "registro em dia");
    recordBehind_ = lines;
    if (terminal_) redraw_.start();
}

void TerminalDisplay::Redraw() {
    const StationPicture picture = Picture();
    Draw(picture);
    if (picture.running > 0) {
        // The clock runs only while units run, so an idle station stops redrawing every second.
        if (!clock_.isActive()) clock_.start();
    } else {
        clock_.stop();
    }
}

void TerminalDisplay::ClearBlock() {
    // Climbs back to the block's first line and erases to the screen's end; zero afterwards, so
    // the next Draw starts where the text now ends.
    if (drawnLines_ > 0) std::fprintf(out_, "\x1b[%dF\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

std::string TerminalDisplay::Coloured(const SlotView& slot, const std::string& line) const {
    if (!colour_ || !slot.Finished()) return line;
    const char* colour = slot.Ok() ? "\x1b[32m" : slot.state == SlotState::NoUnit ? "\x1b[33m" : "\x1b[31m";
    return colour + line + "\x1b[0m";
}

void TerminalDisplay::Draw(const StationPicture& picture) {
    if (!terminal_) return;
    const int columns = TerminalColumns(out_);
    // The cursor cannot go back above the screen's top: a block taller than the screen keeps
    // the running ports and leaves out finished ones (their lines are in the record).
    std::vector<SlotView> ports = picture.views;
    const int rows = TerminalRows(out_);
    // On 24 rows with 30 ports, only 22 port lines and the summary are drawn. Running ports come
    // first, and the last row stays free.
    if (rows > 1 && static_cast<int>(ports.size()) + 1 >= rows) {
        std::stable_partition(ports.begin(), ports.end(), [](const SlotView& slot) { return !slot.Finished(); });
        ports.resize(static_cast<size_t>(rows - 2));
    }
    std::string block;
    if (drawnLines_ > 0) block += "\x1b[" + std::to_string(drawnLines_) + "F";
    // Port names are padded to at least 12 columns, or to the longest name shown.
    size_t portColumns = 12;
    for (const SlotView& slot : ports) portColumns = std::max(portColumns, SlotName(slot).size());
    for (const SlotView& slot : ports)
        block += "\x1b[2K" + Coloured(slot, LiveLine(slot, columns - 1, portColumns)) + "\n";
    std::string summary = SummaryLine(picture.done, picture.failed, picture.running, picture.noUnit);
    if (picture.recordBehind > 0) summary += "   " + RecordBehindText(picture.recordBehind);
    block += "\x1b[2K" + summary + "\n\x1b[J";
    std::fputs(block.c_str(), out_);
    std::fflush(out_);
    // Counts the summary line too, which is what the next climb must undo.
    drawnLines_ = static_cast<int>(ports.size()) + 1;
}

void TerminalDisplay::Message(const std::string& port, const std::string& text) {
    if (terminal_) {
        // The block is erased first so the message lands above it. The callers that schedule a
        // redraw put the block back below.
        ClearBlock();
        std::fprintf(out_, "%s\n", OneLine(port.empty() ? text : port + ": " + text).c_str());
    } else {
        std::fprintf(out_, "%s\n", PlainLine(NowUtc(), port.empty() ? "-" : port, text).c_str());
    }
    std::fflush(out_);
}

}  // namespace orvel::station
