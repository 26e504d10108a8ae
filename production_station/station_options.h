#pragma once
// orvel-station's command line and the checks made before any unit is touched.
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/unit_history.h"
#include "platform/serial_port.h"
#include "production_station/slot_map.h"
#include "record/record_source.h"
#include "record/report.h"

namespace orvel::station {

struct StationOptions {
    bool allPorts = true;
    std::vector<std::string> ports;  // when !allPorts: names as the port list shows them, or paths
    std::string slotsFile;           // --slots: the bench's map
    std::vector<SlotBinding> slotMap;  // its slots, the only ones watched; empty without a map
    std::string profile;             // empty: the check-and-repair
    std::string record;              // what --record names, or the default record
    record::RecordSource recordSource;  // the store it names
    std::string operatorName;        // --operator; empty: the login name
    bool once = false;
    bool rotaval = false;
    bool window = false;  // the tile window instead of the terminal's lines
    bool runGiven = false;  // any of --ports, --slots, --profile, --record, --operator, --once, --rotaval
    bool help = false;
    bool version = false;
    bool report = false;             // --report: the record's report, no unit served
    record::ReportRequest reportRequest;  // --since, --until, --unit, --csv
};

// The usage text --help prints (Portuguese, as the operator reads it).
std::string HelpText();

// The options of `arguments` (program name first); a one-line reason, in Portuguese, when
// they make no sense (unknown option, missing value, empty port list, --rotaval with
// --profile, a record that names no store, options of the report with those of serving
// units, --slots with --ports, a slot map that cannot be read or is malformed). The default
// record is record::DefaultRecordPath().
std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments);

// Whether a port name is a path (used as is) rather than a name of the port list.
bool IsPortPath(const std::string& name);

// Why the unit history under `root` (HistoryRoot()) cannot take the units' backups, one
// line; nullopt when it can. Makes the folders that are missing, as the first unit would.
std::optional<std::string> HistoryProblem(const std::string& root);

// Why the options cannot be run, one line; nullopt when they can. `listed` is the port list
// now. Checks, in this order: the profile is one (ReadProfile(), the check the windowless
// mode makes too), every port named is listed (a path must exist), a record file is a
// regular file that can be written (or can be made; the default one's folder is made), the
// unit history can be written. Touches no unit; a record file that did not exist is not
// left behind. A database record is opened later (record::RecordKeeper::Start).
std::optional<std::string> CheckStationInput(const StationOptions& options, const std::vector<std::string>& listed,
                                             const std::string& historyRoot = HistoryRoot());

// The profile's and the record's checks alone, for a profile or a record chosen in the
// station's window: why it cannot be used, one line; nullopt when it can. `record` is what
// --record takes (a file, or a database's URL).
std::optional<std::string> CheckStationProfile(const std::string& path);
std::optional<std::string> CheckStationRecord(const std::string& record);

}  // namespace orvel::station
