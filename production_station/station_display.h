#pragma once
// What a display of the station hears from the supervisor. The supervisor only starts,
// watches and ends children; every display (the terminal's lines, a window's tiles) listens
// to the same calls and draws what it likes from them, so no display reaches into another.
#include <functional>
#include <string>
#include <vector>

#include "production_station/station_text.h"

namespace orvel::station {

// Every slot with a line to show, and the counts of the run so far.
struct StationPicture {
    std::vector<SlotView> views;  // ("slots" is a word of Qt's)
    int done = 0;
    int failed = 0;
    int running = 0;
    int noUnit = 0;  // ports the operator named where no unit answered
    // Lines of the record that have not reached it (it does not answer, or refused them);
    // 0 while it keeps up.
    int recordBehind = 0;
};

class StationDisplay {
public:
    virtual ~StationDisplay() = default;

    // Lets the display take a fresh picture whenever it redraws (elapsed times move on
    // between the supervisor's calls). Set by the supervisor the display is added to.
    void SetPictureSource(std::function<StationPicture()> source) { picture_ = std::move(source); }

    // A slot's view changed: a unit appeared, a step began, progress moved, a unit ended.
    // Comes with every progress event; a display coalesces what it draws.
    virtual void SlotChanged(const SlotView& slot) = 0;
    // A line of a slot's story, what a log keeps: the unit's identification, each step, the
    // child's own log lines, the backup, the outcome.
    virtual void SlotLine(const SlotView& slot, const std::string& text) = 0;
    // A slot is about to serve a new unit: `previous` is the outcome it showed until now.
    virtual void SlotRetired(const SlotView& previous) = 0;
    // A warning for the operator that is not a step of a unit's road (a record line that
    // could not be written, a port of the list that cannot be opened, say). `port` is
    // empty when it concerns no port.
    virtual void Note(const std::string& port, const std::string& text) = 0;
    // Every child has ended (after a stop, or with --once after the units present).
    virtual void Finished(const StationPicture& last) = 0;
    // The record fell behind by `lines` (they wait in the local spool) because of `why`, or
    // caught up again (`lines` 0). Also in every picture from now on.
    virtual void RecordBehind(int lines, const std::string& why) {
        (void)lines;
        (void)why;
    }

protected:
    StationPicture Picture() const { return picture_ ? picture_() : StationPicture{}; }

private:
    std::function<StationPicture()> picture_;
};

}  // namespace orvel::station
