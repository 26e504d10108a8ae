#pragma once
// orvel-station's command line and the checks made before any unit is touched.
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvel::station {

struct StationOptions {
    bool allPorts = true;
    std::vector<std::string> ports;  // when !allPorts: names as the port list shows them, or paths
    std::string profile;             // empty: the check-and-repair
    std::string record;              // the CSV file
    bool once = false;
    bool rotaval = false;
    bool window = false;  // the tile window instead of the terminal's lines
    bool runGiven = false;  // any of --ports, --profile, --record, --once, --rotaval was given
    bool help = false;
    bool version = false;
};

// The usage text --help prints (Portuguese, as the operator reads it).
std::string HelpText();

// The options of `arguments` (program name first); a one-line reason when they make no
// sense (unknown option, missing value, empty port list). `today` names the default record
// file, "orvel-station-YYYYMMDD.csv".
std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments,
                                                              std::chrono::system_clock::time_point today);

// Whether a port name is a path (used as is) rather than a name of the port list.
bool IsPortPath(const std::string& name);

// Why the options cannot be run, one line; nullopt when they can. `listed` is the port list
// now. Checks, in this order: the profile passes the image's acceptance test (with the
// window's "Arquivo de configuração inválido: ..." wording), every port named is listed (a
// path must exist), the record file can be appended to. Touches no unit; a record file that
// did not exist is not left behind.
std::optional<std::string> CheckStationInput(const StationOptions& options, const std::vector<std::string>& listed);

// The first and the last of those checks alone, for a profile or a record chosen in the
// station's window: why it cannot be used, one line; nullopt when it can.
std::optional<std::string> CheckStationProfile(const std::string& path);
std::optional<std::string> CheckStationRecord(const std::string& path);

}  // namespace orvel::station
