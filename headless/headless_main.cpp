#include "headless/headless_main.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/application.h"
#include "headless/event_writer.h"
#include "headless/headless_options.h"
#include "headless/headless_platform.h"
#include "headless/headless_road.h"
#include "platform/qt_serial_port.h"
#include "platform/session_priority.h"
#include "platform/real_platform.h"

namespace orvel {

namespace {

constexpr int kUsageExit = 2;

// SIGTERM and SIGINT only write a byte here; the road is stopped from the event loop.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallSignalPipe() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

// An exception escaping a handler ends the road instead of showing a box nobody sees.
class HeadlessApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void(const std::string&)> onException;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            const std::string what = ExceptionMessage(std::current_exception());
            if (onException) onException(what.empty() ? "exceção" : what);
            return false;
        }
    }
};

int RunHeadlessUnguarded(int argc, char* argv[]) {
    std::vector<std::string> args(argv, argv + argc);
    const HeadlessParse parsed = ParseHeadlessOptions(args);
    if (parsed.help) {
        std::fputs(parsed.error.c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "OrvelTool --headless: %s\n", parsed.error.c_str());
        return kUsageExit;
    }
    // The station starts each child in a session of its own at a lower priority than its
    // window; where the kernel schedules sessions as groups, the niceness has to go to the
    // session's group to count against the window.
    CarryNicenessToSession();
    if (!InstallSignalPipe()) {
        std::fprintf(stderr, "OrvelTool --headless: cannot watch SIGTERM and SIGINT\n");
        return kUsageExit;
    }
    // The window is built but never shown, whatever the session's platform: Qt's minimal
    // platform needs no display and loads no fonts (fontconfig's set-up and a font engine
    // per face were most of a child's start-up; text is measured with box glyphs, which
    // only the window's unseen geometry uses).
    qputenv("QT_QPA_PLATFORM", "minimal");
    HeadlessApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);

    EventWriter events(stdout);
    QtSerialPort port;
    // The child serves the one port it is given; the system's list (a scan of every tty
    // device) would only fill a list nobody sees. The name still resolves as in the window.
    port.SetSystemPortSource([] { return std::vector<SystemPort>{}; });
    HeadlessMessageBoxes boxes;
    SystemClock clock;
    NoShell shell;
    NullWebBrowser web;
    // No dialogs: the file commands do nothing.
    TForm1 form(
        Platform{port, boxes, clock, web, shell, QCoreApplication::applicationFilePath().toStdString(), nullptr});
    form.Timer4->stop();

    const HeadlessOptions& options = *parsed.options;

    QJsonObject start;
    start.insert("port", QString::fromStdString(options.port));
    start.insert("pid", static_cast<qint64>(::getpid()));
    start.insert("tool", QString::asprintf("%d.%d.%c", ToolVersion.Major, ToolVersion.Minor,
                                           static_cast<char>(ToolVersion.Release)));
    events.Write("start", start);

    HeadlessRoad road(form, boxes, events, options);
    app.onException = [&road](const std::string& what) { road.Stop(what); };
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&road] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        road.Stop("interrompido");
    });
    QTimer::singleShot(0, &road, [&road] { road.Start(); });
    app.exec();
    return road.Finish();
}

}  // namespace

int RunHeadless(int argc, char* argv[]) {
    try {
        return RunHeadlessUnguarded(argc, argv);
    } catch (...) {
        // Outside the event loop (building the window): no road to end, only a line to leave.
        std::fprintf(stderr, "OrvelTool --headless: %s\n", ExceptionMessage(std::current_exception()).c_str());
        return 1;
    }
}

}  // namespace orvel
