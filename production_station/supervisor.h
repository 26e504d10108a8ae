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
// SIGKILL after the grace. At the end the record keeper gets one more try to send the lines
// that wait; a second Stop() does not wait for it.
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
#include "record/record_keeper.h"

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
    // Where each unit's line goes (none: nowhere), and what every line says of this run.
    record::RecordKeeper* record = nullptr;
    record::RunFacts run;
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

    // First look at the ports now, then every poll interval (once: only now).
    void Start();
    // No new unit from now on; every running child is told to stop. A second call kills them.
    void Stop();

    // 4 when lines of this run have not reached the record (they wait in its spool); else
    // 0 when every unit handled ended OK, 1 when any failed.
    int ExitCode() const;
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

    PortSource ports_;
    SupervisorSettings settings_;
    std::vector<StationDisplay*> displays_;
    std::map<std::string, std::unique_ptr<Slot>> slots_;
    QTimer poll_;
    bool stopping_ = false;
    bool finished_ = false;
    int done_ = 0;
    int failed_ = 0;
    // At the end, the record keeper's last try to send what waits.
    bool recordDraining_ = false;
    bool recordDrained_ = false;
};

}  // namespace orvel::station
