#pragma once
// orvel-station's supervisor: watches the port list, starts one child process per port where
// a unit may be (`OrvelTool --headless --port NAME ...`), reads the child's JSON events, tells
// its displays what each port is doing, appends one record line per unit handled and ends
// every child it started. It draws nothing itself.
//
// A slot of the bench's map is shown from the start, empty until a unit is on it; a slot's
// label goes with its views, its notes and its record lines ("A1 ttyACM3" in the port column).
//
// Each port is watched plugging by plugging (a port's identity tells one from the next):
//   idle --start--> running --result OK/ERRO--> done --another plugging--> running
//                           --no unit answered--> no unit --retry time--> running (quietly)
// Every plugging that appears on a watched port is served once: one that appears while the
// port's child still runs is served when that child ends, unless the child itself followed
// it (a unit that restarts after its firmware may take its port away and bring it back; the
// child says which plugging it holds). A child that crashes, or says nothing for the silence
// bound, ends as ERRO for its own port; its process group is killed.
//
// A port the operator named where no unit answers ends as "nenhuma unidade respondeu" on the
// screen and in the record; a port of the whole list with nothing on it stays quiet, and one
// that cannot be opened is a note, never a unit's failure. Stop(): no new child; SIGTERM to
// each running one, SIGKILL after the grace, or at once on a second Stop(). At the end the
// record keeper gets one more try to send the lines that wait; a second Stop() does not wait
// for it. Start() after Finished serves again (a window's Iniciar after its Parar), with the
// settings SetSettings() gave meanwhile.
#include <QJsonObject>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production_station/station_display.h"
#include "production_station/station_seams.h"
#include "production_station/station_text.h"
#include "record/record_keeper.h"

namespace orvel::station {

// Exit statuses of a run (2 is bad usage, said before any supervisor exists).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // a unit ended with ERRO
constexpr int kExitNoUnit = 3;         // a port the operator named had no unit that answered
constexpr int kExitRecordBehind = 4;   // lines of this run wait in the record's local spool
constexpr int kExitSignalBase = 128;   // interrupted: 128 + the signal, as a shell says it

// A port where a unit may be.
struct WatchedPort {
    std::string name;
    // What tells one plugging from the next (PortIdentity): another plugging is another
    // unit, even if the name never left the list.
    std::string identity;
    // The operator named it (--ports NAME, a slot of a map): a port where no unit answers is
    // reported rather than left quiet.
    bool named = false;
    // The bench's label of the slot; empty when it has none.
    std::string label;
    // What the child opens, and opens again when its unit restarts: the slot's stable name
    // (a path that follows the socket, not the device); empty: `name`.
    std::string open;
    // The device behind it now, as under /dev ("ttyACM3"), for the record; may be empty.
    std::string device;
};
// The ports to watch now. Tests feed their own lists through it.
using PortSource = std::function<std::vector<WatchedPort>()>;

// A slot of the bench's map: shown, empty, before any unit is on it.
struct MappedSlot {
    std::string name;  // as the port source names it
    std::string label;
};

struct SupervisorSettings {
    std::string childProgram;
    // With a map, its slots (the port source gives only these).
    std::vector<MappedSlot> mappedSlots;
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
    // A port where no unit answered is tried again after this (quietly).
    std::chrono::milliseconds noUnitRetry{5000};
    // How much lower than the station's the real children's priority is: with a bench of
    // units busy on every core, the station (its window, its watch of ports and children)
    // still answers at once. A child waits for its unit most of the time anyway. At 5, 32
    // children (and 32 simulated units) outweighed the window's process enough that its
    // loop sometimes waited over 80 ms for a core; at 10 it answered within 50 ms in each
    // run measured, and the bench's time is the same.
    int childNiceness = 10;
};

class Supervisor : public QObject {
    Q_OBJECT
public:
    // Real children (QProcess) on the event loop's clock.
    Supervisor(PortSource ports, SupervisorSettings settings, QObject* parent = nullptr);
    // Tests: a clock and children of their own.
    Supervisor(PortSource ports, SupervisorSettings settings, StationClock& clock, ChildStarter startChild,
               QObject* parent = nullptr);
    ~Supervisor() override;

    // `display` hears of every slot from now on; it must outlive the supervisor's run.
    void AddDisplay(StationDisplay& display);
    // Every slot with a line to show, with elapsed times as of now, and the counts.
    StationPicture Picture() const;

    // Before Start, or after Finished: the settings of the next run (another profile or
    // record, say). Ignored while serving.
    void SetSettings(SupervisorSettings settings);
    // First look at the ports now, then every poll interval. With once, only the ports
    // present now are watched, and the run ends when none has a unit left to serve. After
    // Finished, serves again: units the stop interrupted and named ports where no unit
    // answered are tried anew; a finished unit still on its port is not served twice.
    void Start();
    // From Start until Finished.
    bool Serving() const { return started_ && !finished_; }
    // No new unit from now on; every running child is told to stop. A second call kills them.
    void Stop();
    // Stop() because of `signal` (SIGINT, SIGTERM): the run's exit status is 128 + signal.
    void Interrupt(int signal);

    // 128 + signal after Interrupt(); else 4 when lines of this run have not reached the
    // record (they wait in its spool); else 1 when a unit ended with ERRO; else 3 when a port
    // the operator named had no unit that answered; else 0.
    int ExitCode() const;
    int Done() const { return done_; }
    int Failed() const { return failed_; }
    int NoUnit() const { return noUnit_; }

signals:
    // Every child has ended: after Stop(), or, with once, after the units on the ports
    // present at Start().
    void Finished(int exitCode);

private:
    struct Slot;
    void Poll();
    void Look();
    void Consider(Slot& slot);
    void StartChild(Slot& slot, bool retry);
    void ArmSilence(Slot& slot);
    void OnOutput(Slot& slot, const QByteArray& bytes);
    void OnEvent(Slot& slot, const QJsonObject& event);
    void OnChildEnded(Slot& slot, const ChildExit& exit);
    void EndWithoutUnit(Slot& slot, const std::string& reason, bool cannotOpen);
    void Finish(Slot& slot, SlotState state, const std::string& detail, const std::optional<ServiceRecord>& record);
    void Show(Slot& slot);
    void Signal(Slot& slot, int signal);
    int Running() const;
    void FinishIfIdle();
    SlotView ChildView(const Slot& slot) const;
    std::optional<SlotView> ShownView(const Slot& slot) const;
    void Changed(const Slot& slot);
    void Line(Slot& slot, const std::string& text);
    void Note(const std::string& port, const std::string& text);
    void NoteOnce(Slot& slot, const std::string& text);
    void ListenToRecord();
    static std::string NameOf(const Slot& slot);

    PortSource ports_;
    SupervisorSettings settings_;
    StationClock& clock_;
    ChildStarter startChild_;
    std::vector<StationDisplay*> displays_;
    std::map<std::string, std::unique_ptr<Slot>> slots_;
    std::unique_ptr<StationTimer> poll_;
    bool started_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    int interruptSignal_ = 0;
    int done_ = 0;
    int failed_ = 0;
    int noUnit_ = 0;
    QMetaObject::Connection recordBehind_, recordRefused_;
    // At the end, the record keeper's last try to send what waits.
    bool recordDraining_ = false;
    bool recordDrained_ = false;
};

}  // namespace orvel::station
