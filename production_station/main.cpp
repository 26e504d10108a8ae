// orvel-station: the production station. Serves every unit on the watched ports at once,
// each through its own `OrvelTool --headless` child, on the terminal or, with --window, in a
// window of tiles: one supervisor either way, with the one display or the other.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "app/application.h"
#include "platform/port_identity.h"
#include "platform/port_names.h"
#include "platform/qt_file_dialogs.h"
#include "platform/qt_serial_port.h"
#include "platform/real_platform.h"
#include "platform/unit_ports.h"
#include "production_station/slot_map.h"
#include "production_station/station_options.h"
#include "production_station/station_run.h"
#include "production_station/supervisor.h"
#include "production_station/terminal_display.h"
#include "record/record_keeper.h"
#include "record/report.h"
#include "station_window/station_window.h"
#include "station_window/supervisor_thread.h"

namespace {

using namespace orvel;
using namespace orvel::station;

int signalPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Tests and the benchmark may tune the bounds; operators never need to.
std::chrono::milliseconds EnvMs(const char* name, std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return (*end == '\0' && value > 0) ? std::chrono::milliseconds(value) : fallback;
}

// How long a new device may wait for the system to give it its stable name.
constexpr std::chrono::milliseconds kStableNameLag{1500};

int Usage(const std::string& why) {
    std::fprintf(stderr, "orvel-station: %s\n", why.c_str());
    return 2;
}

// The window needs its application object before the options are read.
bool WantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") break;
        if (argument == "--window" || argument == "-window") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool window = WantsWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (window) app = std::make_unique<OrvelApplication>(argc, argv);
    else app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel-station"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_TOOL_VERSION));

    const auto parsed = ParseStationOptions(QCoreApplication::arguments());
    if (const auto* why = std::get_if<std::string>(&parsed)) return Usage(*why);
    StationOptions options = std::get<StationOptions>(parsed);
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("orvel-station %s\n", ORVEL_TOOL_VERSION);
        return 0;
    }
    if (options.report) return record::RunReport(options.recordSource, options.reportRequest, stdout, stderr);

    if (window) SetUpStationApplication();
    QtMessageBoxes boxes;
    // Bad input ends the station with its one line; a window, which may have been started
    // from a launcher, shows it in a box too.
    const auto refuse = [&](const std::string& why) {
        if (window) boxes.Show(why, kStationWindowTitle, MB_OK | MB_ICONHAND);
        return Usage(why);
    };

    QtSerialPort enumerator;
    const auto listPorts = [&enumerator] { return enumerator.EnumPorts().value_or(std::vector<std::string>{}); };
    const bool needList = options.allPorts ||
                          std::any_of(options.ports.begin(), options.ports.end(),
                                      [](const std::string& n) { return !IsPortPath(n); }) ||
                          std::any_of(options.slotMap.begin(), options.slotMap.end(),
                                      [](const SlotBinding& b) { return !IsPortPath(b.name); });
    const auto checkInput = [&](const StationOptions& run) {
        return CheckStationInput(run, needList ? listPorts() : std::vector<std::string>{});
    };
    // A window opened without the options of a run waits for its Iniciar, which checks them.
    const bool serveNow = !window || options.runGiven;
    if (serveNow)
        if (const auto problem = checkInput(options)) return refuse(*problem);

    SupervisorSettings settings;
    if (const char* child = std::getenv("ORVEL_STATION_CHILD"); child && *child)
        settings.childProgram = child;
    else
        settings.childProgram = (QCoreApplication::applicationDirPath() + QStringLiteral("/OrvelTool")).toStdString();
    if (::access(settings.childProgram.c_str(), X_OK) != 0)
        return refuse("programa da unidade não encontrado: " + settings.childProgram);
    record::RecordKeeper::Settings keeping;
    keeping.retryMax = EnvMs("ORVEL_STATION_RECORD_RETRY_MS", keeping.retryMax);
    keeping.retryFirst = std::min(keeping.retryFirst, keeping.retryMax);
    settings.pollInterval = EnvMs("ORVEL_STATION_POLL_MS", settings.pollInterval);
    settings.silenceBound = EnvMs("ORVEL_STATION_SILENCE_MS", settings.silenceBound);
    settings.stopGrace = EnvMs("ORVEL_STATION_GRACE_MS", settings.stopGrace);
    settings.noUnitRetry = EnvMs("ORVEL_STATION_RETRY_MS", settings.noUnitRetry);

    const std::filesystem::path byPath = ByPathFolder();
    for (const SlotBinding& binding : options.slotMap) settings.mappedSlots.push_back({binding.name, binding.label});
    // The supervisor's own enumerator: with the window, the supervisor lists ports on a thread
    // of its own while the window checks its input with the other.
    QtSerialPort watcher;
    PortSource ports = [&watcher, &options, needList, byPath,
                        unnamedSince = std::map<std::string, std::chrono::steady_clock::time_point>(),
                        firstLook = true]() mutable {
        QtSerialPort& enumerator = watcher;
        std::vector<WatchedPort> watched;
        const auto listed =
            needList ? enumerator.EnumPorts().value_or(std::vector<std::string>{}) : std::vector<std::string>{};
        auto isListed = [&listed](const std::string& name) {
            return std::find(listed.begin(), listed.end(), name) != listed.end();
        };
        if (!options.slotMap.empty()) {
            // The map's slots alone. A bare name is the stable name of a socket while something
            // is plugged there, else a name of the port list.
            for (const SlotBinding& binding : options.slotMap) {
                std::string open, path;
                std::error_code ec;
                if (IsPortPath(binding.name)) {
                    path = binding.name;
                } else if (std::filesystem::exists(std::filesystem::symlink_status(byPath / binding.name, ec))) {
                    path = open = (byPath / binding.name).string();
                } else if (isListed(binding.name)) {
                    path = enumerator.PathOf(binding.name);
                } else {
                    continue;
                }
                if (std::string identity = PortIdentity(path); !identity.empty())
                    watched.push_back({binding.name, identity, true, binding.label, open, DeviceNameOf(path)});
            }
            return watched;
        }
        if (options.allPorts) {
            // A unit on a socket with a stable name is watched by that name, which its child
            // opens again after the unit's restart whatever number the device then gets.
            std::set<std::string> covered;
            const std::vector<std::string> stable = StableNames(byPath);
            const std::vector<std::string> labels = LabelsOfStableNames(stable);
            for (size_t i = 0; i < stable.size(); ++i) {
                const std::string path = (byPath / stable[i]).string();
                const std::string identity = PortIdentity(path);
                std::error_code ec;
                const auto device = std::filesystem::canonical(path, ec);
                if (identity.empty() || ec) continue;
                covered.insert(device.string());
                watched.push_back({stable[i], identity, false, labels[i], path, DeviceNameOf(path)});
            }
            // Only where a unit can appear: the computer's own serial ports are no units'.
            // Where stable names are kept, a port without one is taken only once it has been
            // without one for a while (or at the first look): a restarted unit's new device is
            // listed a moment before its stable name points at it, and its own process is
            // opening it then.
            const bool stableNames = std::filesystem::is_directory(byPath);
            const auto now = std::chrono::steady_clock::now();
            std::map<std::string, std::chrono::steady_clock::time_point> unnamed;
            for (const std::string& name : listed) {
                const std::string path = enumerator.PathOf(name);
                std::error_code ec;
                if (const auto device = std::filesystem::canonical(path, ec); !ec && covered.contains(device.string()))
                    continue;
                const std::string identity = PortIdentity(path);
                if (identity.empty() || !IsUnitPort(enumerator.PortDetails(name), IsPtyLink(path), identity)) continue;
                const std::string key = name + "\n" + identity;
                const auto since = unnamedSince.contains(key) ? unnamedSince[key] : now;
                unnamed[key] = since;
                if (!stableNames || firstLook || now - since >= kStableNameLag)
                    watched.push_back({name, identity, false, "", "", ""});
            }
            unnamedSince = std::move(unnamed);
            firstLook = false;
            return watched;
        }
        // A unit may come back under another number after its restart: where the system names
        // the port's socket, the child opens that name and follows its unit.
        const std::map<std::string, std::string> stableNames = StableNamesByDevice(byPath);
        for (const std::string& name : options.ports) {
            const bool isPath = IsPortPath(name);
            if (!isPath && !isListed(name)) continue;
            const std::string path = isPath ? name : enumerator.PathOf(name);
            std::string identity = PortIdentity(path);
            if (identity.empty()) continue;
            std::error_code ec;
            const auto device = std::filesystem::canonical(path, ec);
            const auto stable = ec ? stableNames.end() : stableNames.find(device.string());
            watched.push_back({name, identity, true, "", stable == stableNames.end() ? "" : stable->second, ""});
        }
        return watched;
    };

    // Stop signals come through a pipe into the event loop: the handler itself only writes a byte.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return Usage("pipe: " + std::string(std::strerror(errno)));
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // A closed output (a pager quit early) must not kill the station before it ends its children.
    ::signal(SIGPIPE, SIG_IGN);

    // One byte per signal: a second one kills the children at once.
    std::function<void(int)> onStopSignal;
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, app.get(), [&onStopSignal] {
        char bytes[16];
        for (ssize_t n; (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                if (onStopSignal) onStopSignal(static_cast<unsigned char>(bytes[i]));
    });

    if (window) {
        // The supervisor on a thread of its own: nothing it waits for holds up the window.
        SupervisorThread supervisor(std::move(ports), settings);
        QtFileDialogs files;
        const auto prepare = [settings, keeping](const StationOptions& run) {
            return PrepareStationRun(run, settings, keeping);
        };
        const auto dayTotals = [](const record::RecordSource& source) {
            return record::DayTotals(source, std::chrono::system_clock::now());
        };
        StationWindow stationWindow(supervisor, options,
                                    StationWindowHost{boxes, files, checkInput, prepare, dayTotals, ORVEL_TOOL_VERSION});
        int closingSignal = 0;
        onStopSignal = [&stationWindow, &closingSignal](int signal) {
            if (closingSignal == 0) closingSignal = signal;
            stationWindow.StopAndClose(signal);
        };
        // The bench's screen is the window's, with or without a window manager to maximize it.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            stationWindow.resize(screen->availableGeometry().size());
        stationWindow.showMaximized();
        if (serveNow) QTimer::singleShot(0, &stationWindow, [&stationWindow] { stationWindow.StartServing(); });
        app->exec();
        onStopSignal = nullptr;
        // As the terminal's: 128 + the signal that closed it, else how the units went.
        return closingSignal != 0 ? kExitSignalBase + closingSignal : supervisor.ExitCode();
    }

    auto prepared = PrepareStationRun(options, settings, keeping);
    if (const auto* why = std::get_if<std::string>(&prepared)) return Usage(*why);
    StationRun run = std::move(std::get<StationRun>(prepared));
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const char* noColour = std::getenv("NO_COLOR");
    TerminalDisplay display(stdout, terminal, terminal && !(noColour && *noColour));
    display.Note("", "registro: " + run.keeper->Label());
    for (const std::string& note : run.notes) display.Note("", note);
    Supervisor supervisor(std::move(ports), run.settings);
    supervisor.AddDisplay(display);
    onStopSignal = [&supervisor](int signal) { supervisor.Interrupt(signal); };
    QObject::connect(&supervisor, &Supervisor::Finished, app.get(), [](int code) { QCoreApplication::exit(code); });
    QTimer::singleShot(0, &supervisor, &Supervisor::Start);
    return app->exec();
}
