#pragma once
// What the station's window shows, decided apart from any drawing: a slot's tile (state,
// word, mark, texts), the grid the tiles fill, and the shift's totals. Plain C++, so every
// state's face and every figure is table-tested without a window.
#include <chrono>
#include <optional>
#include <string_view>
#include <string>

#include "production_station/station_text.h"

namespace orvel::station {

// A tile's state: its colour, and never its colour alone (each has its word and its mark).
enum class TileState { Empty, Working, Ok, Failed, Interrupted, NoUnit };
// The shape drawn beside the word, told apart without colour.
enum class TileMark { Ring, Arrow, Check, Cross, Square, Dash };

struct TileFace {
    TileState state = TileState::Empty;
    TileMark mark = TileMark::Ring;
    std::string label;    // the slot's name on the bench, drawn large
    std::string word;     // "VAZIO", "EM ANDAMENTO", "OK", "ERRO", "INTERROMPIDO", "SEM UNIDADE"
    std::string unitId;   // empty while unknown
    std::string step;     // working: the step; finished: what was done, or why not
    int percent = -1;     // the step's, with its bar; -1: none
    std::string elapsed;  // "mm:ss"; empty for an empty slot

    bool operator==(const TileFace&) const = default;
};

// The label a slot's tile carries: the bench's label of the slot, or its port's name when it
// has none.
std::string SlotLabel(const SlotView& view);

// The face of the slot `label`. `view` is the slot's last view from the supervisor; nullopt
// while no unit has been seen there. `taken`: the finished unit was on its port after its end
// and has been taken off since, so the slot is empty again (a unit lost on its road, never
// there after its end, keeps its outcome until the next unit).
TileFace FaceOf(const std::string& label, const std::optional<SlotView>& view, bool taken = false);

// A child's text as a tile shows it: its line breaks kept (CR LF as one), other control
// characters (escape sequences included) as spaces, no blanks at the ends of lines.
std::string TileText(const std::string& text);

// Natural order of labels: "ttyACM2" before "ttyACM10".
bool LabelBefore(const std::string& a, const std::string& b);

// Columns and rows for `count` tiles in an area of `width` by `height`, so that tiles of
// width/height `aspect` come out as large as they can.
struct GridShape {
    int columns = 1;
    int rows = 1;
};
GridShape ShapeFor(int count, int width, int height, double aspect);

// Whether a finished view counts as a unit in the record: OK and ERRO, and a unit the stop
// interrupted once it had been identified (a stop while waiting for a unit touched none).
bool CountsAsUnit(const SlotView& view);

// The shift's figures: every unit that ended since the window opened.
struct ShiftFigures {
    int done = 0;
    int failed = 0;                                 // interrupted ones included, as in the record
    std::optional<int> yieldPercent;                // done of all ended, rounded down
    std::optional<std::chrono::seconds> meanCycle;  // mean time of every unit ended, as the record's
    std::optional<double> unitsPerHour;             // units done per hour of serving, after a minute of it
};

class ShiftTotals {
public:
    using Clock = std::chrono::steady_clock;
    void UnitEnded(bool ok, std::chrono::duration<double> cycle);
    // The time between a start and its stop is the time the rate is counted over.
    void ServingStarted(Clock::time_point now);
    void ServingStopped(Clock::time_point now);
    ShiftFigures Figures(Clock::time_point now) const;

private:
    int done_ = 0;
    int failed_ = 0;
    std::chrono::duration<double> endedTime_{0};
    Clock::duration served_{0};
    std::optional<Clock::time_point> since_;
};

// "rendimento 75%" and the others, as the totals bar shows each figure ("—" while unknown).
std::string YieldText(const ShiftFigures& figures);
std::string CycleText(const ShiftFigures& figures);
std::string RateText(const ShiftFigures& figures);

}  // namespace orvel::station
