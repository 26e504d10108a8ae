#pragma once
// orvel-station's command line and the checks made before any unit is touched.
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "record/record_source.h"
#include "record/report.h"

namespace orvel::station {

struct StationOptions {
    bool allPorts = true;
    std::vector<std::string> ports;  // when !allPorts: names as the port list shows them, or paths
    std::string profile;             // empty: the check-and-repair
    std::string record;              // what --record names, or the default record
    record::RecordSource recordSource;  // the store it names
    std::string operatorName;        // --operator; empty: the login name
    bool once = false;
    bool rotaval = false;
    bool help = false;
    bool version = false;
    bool report = false;             // --report: the record's report, no unit served
    record::ReportRequest reportRequest;  // --since, --until, --unit, --csv
};

// The usage text --help prints (Portuguese, as the operator reads it).
std::string HelpText();

// The options of `arguments` (program name first); a one-line reason when they make no
// sense (unknown option, missing value, empty port list, a record that names no store,
// options of the report with those of serving units). The default record is
// record::DefaultRecordPath().
std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments);

// Whether a port name is a path (used as is) rather than a name of the port list.
bool IsPortPath(const std::string& name);

// Why the options cannot be run, one line; nullopt when they can. `listed` is the port list
// now. Checks, in this order: the profile passes the image's acceptance test (with the
// window's "Arquivo de configuração inválido: ..." wording), every port named is listed (a
// path must exist), a record file is a regular file that can be written (or can be made;
// the default one's folder is made). Touches no unit; a record file that did not exist is not
// left behind. A database record is opened later (record::RecordKeeper::Start).
std::optional<std::string> CheckStationInput(const StationOptions& options, const std::vector<std::string>& listed);

}  // namespace orvel::station
