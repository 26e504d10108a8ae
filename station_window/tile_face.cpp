/*
 * Turns a slot's last view from the supervisor into its tile's state, word, mark and texts, cleans
 * a child's text for a tile, orders labels naturally, picks the grid shape that makes tiles
 * largest, and keeps the shift's totals. FaceOf passes every text it takes from a child's view
 * through TileText. A ShiftTotals is fed by UnitEnded and by ServingStarted and ServingStopped
 * pairs, and Figures reads those counters at the moment it is given. The free functions keep no
 * state of their own.
 */
#include "station_window/tile_face.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace orvel::station {

namespace {

// A rate taken over less serving than this says more about the first units than about the bench.
constexpr std::chrono::minutes kRateAfter{1};

}  // namespace

std::string SlotLabel(const SlotView& view) { return view.label.empty() ? view.port : view.label; }

bool CountsAsUnit(const SlotView& view) {
    switch (view.state) {
        case SlotState::Ok:
        case SlotState::Failed: return true;
        case SlotState::Interrupted: return !view.unitId.empty();
        case SlotState::Working:
        case SlotState::Empty:
        case SlotState::NoUnit: return false;
    }
    return false;
}

TileFace FaceOf(const std::string& label, const std::optional<SlotView>& view, bool taken) {
    TileFace face;
    face.label = label;
    // A missing view, an Empty one, or a finished unit taken off its port all show the same empty
    // face, with no unit id and no elapsed time.
    if (!view || view->state == SlotState::Empty || (taken && view->Finished())) {
        face.word = "VAZIO";
        face.step = "sem unidade";
        return face;
    }
    face.unitId = TileText(view->unitId);
    face.elapsed = ElapsedText(view->elapsed);
    switch (view->state) {
        case SlotState::Empty:  // shown above
        case SlotState::Working:
            face.state = TileState::Working;
            face.mark = TileMark::Arrow;
            face.word = "EM ANDAMENTO";
            face.step = StepText(view->step);
            // A negative percent leaves -1, so no bar is drawn; a value above 100 is drawn full,
            // e.g. 130 becomes 100.
            if (view->percent >= 0) face.percent = std::clamp(view->percent, 0, 100);
            break;
        case SlotState::Ok:
            face.state = TileState::Ok;
            face.mark = TileMark::Check;
            face.word = "OK";
            face.step = TileText(view->detail);
            break;
        case SlotState::Failed:
            face.state = TileState::Failed;
            face.mark = TileMark::Cross;
            face.word = "ERRO";
            face.step = TileText(view->detail);
            if (face.step.empty()) face.step = "sem motivo informado";
            break;
        case SlotState::Interrupted:
            face.state = TileState::Interrupted;
            face.mark = TileMark::Square;
            face.word = "INTERROMPIDO";
            // The reason is "interrompido" itself, unless the child's last word said more.
            face.step = TileText(view->detail);
            if (face.step == "interrompido") face.step = "parado pelo operador";
            break;
        case SlotState::NoUnit:
            // A slot the operator named, where nothing answered: no unit was touched.
            face.state = TileState::NoUnit;
            face.mark = TileMark::Dash;
            face.word = "SEM UNIDADE";
            face.step = TileText(view->detail);
            if (face.step.empty()) face.step = kNoUnitText;
            break;
    }
    return face;
}

std::string TileText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The CR of a CR LF pair is skipped so that its LF alone makes one break; a lone CR breaks
        // a line as an LF does.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += '\n';
        } else if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == ' ' && (out.empty() || out.back() == '\n')) {
            // no blanks at a line's start
        } else {
            out += text[i];
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    // Empty lines in the middle say nothing on a tile.
    std::string squeezed;
    // A break is added only when the text so far does not already end in one, so "a\n\n\nb"
    // becomes "a\nb".
    for (const char c : out)
        if (!(c == '\n' && !squeezed.empty() && squeezed.back() == '\n')) squeezed += c;
    return squeezed;
}

// Walks both labels together; a run of digits in both is compared as a number and the rest byte by
// byte. For "ttyACM2" against "ttyACM10" the letters match, then "2" is shorter than "10", so the
// first comes first.
bool LabelBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Compared as numbers of any length: leading zeros aside, the longer is the larger.
            std::string_view na(a.data() + i, ei - i), nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One label ran out: the one with less left comes first, so "a" is before "a1".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Labels such as "a01" and "a1" tie as numbers and letters; comparing the whole strings still
    // puts one first.
    return a < b;  // same order of numbers and letters: a total order still
}

GridShape ShapeFor(int count, int width, int height, double aspect) {
    GridShape best;
    // No tiles or no area gives the default shape of one column and one row.
    if (count <= 0 || width <= 0 || height <= 0) return best;
    double bestScale = -1;
    // For 5 tiles in 1000 by 400 at aspect 1.25: 1 column gives scale 80, 2 give 133.3, 3 give 200
    // and 4 also give 200, 5 give 160. Because the test is strict, the tie keeps 3 columns by 2
    // rows.
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        // The largest tile of the aspect that fits a cell.
        const double cellWidth = static_cast<double>(width) / columns;
        const double cellHeight = static_cast<double>(height) / rows;
        const double scale = std::min(cellWidth / aspect, cellHeight);
        if (scale > bestScale) {
            bestScale = scale;
            best = {columns, rows};
        }
    }
    return best;
}

void ShiftTotals::UnitEnded(bool ok, std::chrono::duration<double> cycle) {
    if (ok) ++done_;
    else ++failed_;
    endedTime_ += cycle;
}

// A second start while serving keeps the first start's time; a stop with no start before it
// changes nothing.
void ShiftTotals::ServingStarted(Clock::time_point now) {
    if (!since_) since_ = now;
}

void ShiftTotals::ServingStopped(Clock::time_point now) {
    if (!since_) return;
    served_ += now - *since_;
    since_.reset();
}

ShiftFigures ShiftTotals::Figures(Clock::time_point now) const {
    ShiftFigures figures;
    figures.done = done_;
    figures.failed = failed_;
    // Integer division rounds down: 3 done and 1 failed give 300 / 4 = 75.
    if (done_ + failed_ > 0) figures.yieldPercent = done_ * 100 / (done_ + failed_);
    // Over the unrounded times, to the nearest second, as the record's report has it.
    if (const int ended = done_ + failed_; ended > 0)
        figures.meanCycle = std::chrono::seconds(std::llround(endedTime_.count() / ended));
    // The stretch of serving still open counts up to `now`, so the rate moves while serving goes
    // on.
    const Clock::duration served = served_ + (since_ ? now - *since_ : Clock::duration{0});
    const double hours = std::chrono::duration<double, std::ratio<3600>>(served).count();
    // With 30 done over half an hour of serving, the rate is 60 units per hour; before a minute of
    // serving it stays unset and is shown as "—".
    if (done_ > 0 && served >= kRateAfter) figures.unitsPerHour = done_ / hours;
    return figures;
}

std::string YieldText(const ShiftFigures& figures) {
    return figures.yieldPercent ? std::to_string(*figures.yieldPercent) + "%" : "—";
}

std::string CycleText(const ShiftFigures& figures) {
    return figures.meanCycle ? ElapsedText(*figures.meanCycle) : "—";
}

std::string RateText(const ShiftFigures& figures) {
    if (!figures.unitsPerHour) return "—";
    char text[32];
    // Shown as whole units per hour, e.g. 59.6 is shown as "60".
    std::snprintf(text, sizeof text, "%.0f", std::round(*figures.unitsPerHour));
    return text;
}

}  // namespace orvel::station
