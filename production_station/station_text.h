#pragma once
// What orvel-station makes of its children's events: the operator's lines (live on a
// terminal, timestamped otherwise) and the record line of each unit. Pure functions, so the
// texts and the record can be table-tested without a child or a terminal.
#include <QJsonObject>
#include <chrono>
#include <optional>
#include <string>

#include "history/unit_history.h"

namespace orvel::station {

// One line of a child's standard output as an event object; nullopt for anything that is not
// a JSON object with an "event" field.
std::optional<QJsonObject> ParseChildEvent(const QByteArray& line);

// The step of the road in the operator's words ("atualizando firmware"); the step's own name
// for one this station does not know.
std::string StepText(const std::string& step);

// What the station knows of the unit on one port, from the child's events.
struct UnitFacts {
    std::string unitId;          // as the identifier list shows it
    std::string hardware;        // decimal
    std::string firmwareBefore;  // of the first identification
    std::string firmwareAfter;   // of the last one
    // What the child set out to write once it announced a repair or a profile's write: a
    // child that ends without its result after that may have changed the configuration.
    std::string configurationTried;
};

// Takes in a "unit" event: the first one gives the firmware before, every one the firmware after.
void AddIdentification(UnitFacts& facts, const QJsonObject& unitEvent);

// The record line of a unit whose child ended with a result event. Fields the result leaves
// empty are taken from what the identifications said.
ServiceRecord RecordFromResult(const std::string& port, const std::string& timeUtc, const UnitFacts& facts,
                               const QJsonObject& result);
// The record line of a unit whose child ended without a result (crashed, hung, killed):
// ERRO with `reason`, configuration "none", check values unknown.
ServiceRecord RecordWithoutResult(const std::string& port, const std::string& timeUtc, const UnitFacts& facts,
                                  const std::string& reason);

// What a port where no unit answered shows and records.
inline constexpr const char* kNoUnitText = "nenhuma unidade respondeu";
// The record's result word for it: neither OK nor ERRO, since no unit was touched.
inline constexpr const char* kNoUnitResult = "SEM UNIDADE";
// The record line of a port the operator named where no unit answered: no unit fields,
// configuration "none", `reason` (kNoUnitText, and why the port could not be opened).
ServiceRecord RecordNoUnit(const std::string& port, const std::string& timeUtc, const std::string& reason);

// Where a slot stands. Every finished state stays shown until the slot serves its next unit.
enum class SlotState {
    Working,      // a child serves the port
    Ok,           // finished: OK
    Failed,       // finished: ERRO, `detail` says why
    Interrupted,  // finished: the operator stopped the station while the unit was served
    NoUnit,       // finished: a port the operator named, where no unit answered
    Empty,        // a slot of the bench's map with no unit on it yet
};

// One port's line as the operator sees it.
struct SlotView {
    std::string port;
    std::string label;   // the bench's label of the slot; empty when the slot has none
    std::string unitId;  // empty until identified
    std::string step;    // the road's step name; empty before the first one
    int percent = -1;    // of the step's progress; -1 when it has none
    std::chrono::seconds elapsed{0};
    std::chrono::duration<double> cycle{0};  // finished: the job's time as the record keeps it, unrounded
    SlotState state = SlotState::Working;
    std::string detail;  // finished: the reason (ERRO) or what was done (OK)
    // Finished, and the unit is still on its port: the operator takes it off.
    bool pull = false;

    bool Finished() const { return state != SlotState::Working && state != SlotState::Empty; }
    bool Ok() const { return state == SlotState::Ok; }
};

// What a display calls the slot: its label, or its port's name when it has none.
inline const std::string& SlotName(const SlotView& slot) { return slot.label.empty() ? slot.port : slot.label; }

// A child's text on one line: line breaks (with the blanks around them) become " / ", other
// control characters (escape sequences included) a space, so no text can break the layout.
std::string OneLine(const std::string& text);

// "mm:ss", or "h:mm:ss" past an hour.
std::string ElapsedText(std::chrono::seconds elapsed);
// "[#######-------------]  35%" with `width` cells between the brackets.
std::string ProgressBar(int percent, int width);

// The line of a port on a terminal, without colour and without end of line, in at most
// `columns` characters (counted as code points). The port's name takes at least
// `portColumns`, so the lines of longer names stay aligned. A line that does not fit drops
// its least useful parts first: a working line its bar (the percentage stays), then the
// unit's identifier (shortened to its last word, then left out), then the padding; a
// finished line its identifier, then the end of its reason, then its time. The port, the
// outcome and "retire" (a finished unit still on its port) stay as long as anything does.
std::string LiveLine(const SlotView& slot, int columns, size_t portColumns = 12);
// "prontos: 2   com erro: 1   em andamento: 1", and "   sem unidade: N" when N > 0
std::string SummaryLine(int done, int failed, int running, int noUnit = 0);

// What an OK line says was done: "firmware v2.42 → v2.43, configuração reparada".
std::string DoneText(const ServiceRecord& record);

// One timestamped line for a log that is not a terminal: "<time_utc> <port> <text>".
std::string PlainLine(const std::string& timeUtc, const std::string& port, const std::string& text);

}  // namespace orvel::station
