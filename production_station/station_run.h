#pragma once
// What one run of the station needs beyond its options: the record keeper (the record opened,
// or its server found away) and the supervisor's settings for the options' profile, mode,
// record and operator. Made the same way for the terminal and for the window.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "production_station/station_options.h"
#include "production_station/supervisor.h"
#include "record/record_keeper.h"

namespace orvel::station {

struct StationRun {
    SupervisorSettings settings;  // its record points into `keeper`
    std::unique_ptr<record::RecordKeeper> keeper;
    // For the operator before the first unit: the record does not answer yet, say.
    std::vector<std::string> notes;
};

// A run of `options` on top of `base` (the child program and the bounds). The reason in one
// line when the record cannot be used (record::RecordKeeper::Start). The options are taken
// as checked (CheckStationInput).
std::variant<StationRun, std::string> PrepareStationRun(const StationOptions& options, const SupervisorSettings& base,
                                                        const record::RecordKeeper::Settings& keeping);

}  // namespace orvel::station
