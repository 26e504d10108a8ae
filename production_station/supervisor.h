#pragma once
// orvel-station's supervisor: watches the port list, starts one child process per port where
// a unit may be (`OrvelTool --headless --port NAME ...`), reads the child's JSON events, tells
// its displays what each port is doing, appends one record line per unit handled and ends
// every child it started. It draws nothing itself.
//
// A port's life:  idle --start--> running --result OK/ERRO--> done --port gone--> idle
//                                         --NONE (no unit)--> no unit --retry time--> idle
// A done port is not handled again until it leaves the list (or the device behind its name
// changes). A child that crashes, or says nothing for the silence bound, ends as ERRO for its
// own port; its process group is killed. Stop(): no new child; SIGTERM to each running one,
// SIGKILL after the grace. Start() after Finished serves again (a window's Start after its
// Parar): units the stop interrupted are served anew, done ones still wait to be unplugged.
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production_station/station_display.h"
#include "production_station/station_text.h"

namespace orvel::station {

// A port where a unit may be, and what identifies the device behind the name (a link's
// target, say): a changed identity is a new device even if the name never left the list.
struct WatchedPort {
    std::string name;
    std::string identity;
};
// The ports to watch now. Tests feed their own lists through it.
using PortSource = std::function<std::vector<WatchedPort>()>;

struct SupervisorSettings {
    std::string childProgram;
    QStringList childOptions;  // after --headless --port NAME: --profile FILE, --rotaval
    std::string recordPath;
    bool once = false;
    std::chrono::milliseconds pollInterval{1000};
    // The firmware upload reports progress continuously, and the child gives up by itself
    // after 60 s without a road event; a child silent this long is hung.
    std::chrono::milliseconds silenceBound{90000};
    std::chrono::milliseconds stopGrace{5000};
    // A port where no unit answered is tried again after this.
    std::chrono::milliseconds noUnitRetry{5000};
};

class Supervisor : public QObject {
    Q_OBJECT
public:
    Supervisor(PortSource ports, SupervisorSettings settings, QObject* parent = nullptr);
    ~Supervisor() override;

    // `display` hears of every slot from now on; it must outlive the supervisor's run.
    void AddDisplay(StationDisplay& display);
    // Every slot with a line to show, with elapsed times as of now, and the counts.
    StationPicture Picture() const;

    // Before Start, or after Finished: the settings of the next run (another profile or
    // record, say). Ignored while serving.
    void SetSettings(SupervisorSettings settings);
    // First look at the ports now, then every poll interval (once: only now). After Finished,
    // serves again: ports where no unit answered and units the stop interrupted are tried anew.
    void Start();
    // From Start until Finished.
    bool Serving() const { return started_ && !finished_; }
    // No new unit from now on; every running child is told to stop. A second call kills them.
    void Stop();

    // 0 when every unit handled ended OK and every record line was written, else 1.
    int ExitCode() const { return failed_ > 0 || recordFailed_ ? 1 : 0; }
    int Done() const { return done_; }
    int Failed() const { return failed_; }

signals:
    // Every child has ended: after Stop(), or, with once, after the units present at Start().
    void Finished(int exitCode);

private:
    struct Slot;
    void Poll();
    void StartChild(Slot& slot);
    void OnOutput(Slot& slot);
    void OnEvent(Slot& slot, const QJsonObject& event);
    void OnChildEnded(Slot& slot, std::optional<std::string> startFailure);
    void Signal(Slot& slot, int signal);
    int Running() const;
    void FinishIfIdle();
    SlotView ViewOf(const Slot& slot) const;
    void Changed(const Slot& slot);
    void Line(const Slot& slot, const std::string& text);
    void Note(const std::string& port, const std::string& text);
    bool Listed(const Slot& slot) const;

    PortSource ports_;
    SupervisorSettings settings_;
    std::vector<StationDisplay*> displays_;
    std::map<std::string, std::unique_ptr<Slot>> slots_;
    QTimer poll_;
    bool started_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    int done_ = 0;
    int failed_ = 0;
    bool recordFailed_ = false;
};

}  // namespace orvel::station
