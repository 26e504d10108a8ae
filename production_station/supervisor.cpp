#include "production_station/supervisor.h"

#include <signal.h>

#include <QJsonValue>
#include <algorithm>

#include "history/unit_history.h"
#include "production_station/slot_map.h"

namespace orvel::station {

namespace {

std::string NowUtc() { return IsoUtc(std::chrono::system_clock::now()); }

std::string String(const QJsonObject& event, const char* name) {
    const QJsonValue value = event.value(QLatin1String(name));
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble()) return std::to_string(value.toInteger());
    return {};
}

}  // namespace

// ------------------------------------------------------------------------------ supervisor

struct Supervisor::Slot {
    enum class State {
        Idle,     // nothing served on the plugging there (or the port is away)
        Running,  // a child serves `servedIdentity`
        Done,     // `servedIdentity` was served
        NoUnit,   // no unit answered on `servedIdentity`; tried again later
    };
    std::string port;
    std::string label;
    std::string open;    // what the child opens; empty: `port`
    std::string device;  // the last device seen behind it
    bool mapped = false;
    bool named = false;
    bool present = false;
    std::string identity;        // of the plugging there now; empty while the port is away
    std::string servedIdentity;  // the plugging the running (or last) child served
    State state = State::Idle;
    StationClock::TimePoint retryAt{};
    std::string noted;  // the last note told of this port, not told again

    // The running (or last) child.
    std::unique_ptr<StationChild> child;
    std::unique_ptr<StationTimer> silence, grace;
    QByteArray pending;  // the start of a line not ended yet
    QByteArray errorTail;
    UnitFacts facts;
    std::string step;
    int percent = -1;
    std::optional<QJsonObject> result;
    StationClock::TimePoint started{}, ended{};
    std::chrono::system_clock::time_point startedWall{};  // for the record's start time
    bool stopAsked = false;
    bool hung = false;
    // A quiet child (a retry, or a port the operator did not name) shows nothing until a
    // unit answers; its lines wait here and are dropped if none does.
    bool quiet = false;
    bool childShown = false;
    std::vector<std::string> heldLines;
    // The outcome the port shows until a child of it shows something else.
    std::optional<SlotView> finishedView;
    bool unitServed = false;  // the finished view is a unit's (it may be taken off)
    mutable bool pullShown = false;  // what the displays were last told of it
};

Supervisor::Supervisor(PortSource ports, SupervisorSettings settings, QObject* parent)
    : Supervisor(std::move(ports), settings, SystemStationClock(),
                 [niceness = settings.childNiceness](const std::string& program, const QStringList& arguments,
                                                     ChildHooks hooks) {
                     return StartProcessChild(program, arguments, std::move(hooks), niceness);
                 },
                 parent) {}

Supervisor::Supervisor(PortSource ports, SupervisorSettings settings, StationClock& clock, ChildStarter startChild,
                       QObject* parent)
    : QObject(parent),
      ports_(std::move(ports)),
      settings_(std::move(settings)),
      clock_(clock),
      startChild_(std::move(startChild)) {
    for (const MappedSlot& mapped : settings_.mappedSlots) {
        auto& slot = slots_[mapped.name];
        slot = std::make_unique<Slot>();
        slot->port = mapped.name;
        slot->label = mapped.label;
        slot->mapped = slot->named = true;
    }
    ListenToRecord();
}

void Supervisor::ListenToRecord() {
    disconnect(recordBehind_);
    disconnect(recordRefused_);
    if (!settings_.record) return;
    recordBehind_ = connect(settings_.record, &record::RecordKeeper::BehindChanged, this,
                            [this](int lines, const QString& why) {
                                for (StationDisplay* display : displays_) display->RecordBehind(lines, why.toStdString());
                            });
    recordRefused_ = connect(settings_.record, &record::RecordKeeper::LineRefused, this, [this](const QString& why) {
        Note("", "linha recusada pelo registro, guardada na fila local " + settings_.record->SpoolPath() + ": " +
                     why.toStdString());
    });
}

void Supervisor::SetSettings(SupervisorSettings settings) {
    if (Serving()) return;
    settings_ = std::move(settings);
    ListenToRecord();
    // What the displays show of the record from now on is this one's.
    const int behind = settings_.record ? settings_.record->Behind() : 0;
    const std::string why = settings_.record ? settings_.record->Problem().toStdString() : std::string();
    for (StationDisplay* display : displays_) display->RecordBehind(behind, why);
}

void Supervisor::AddDisplay(StationDisplay& display) {
    display.SetPictureSource([this] { return Picture(); });
    displays_.push_back(&display);
    // Lines an earlier run left waiting: the display hears of them as of a record behind.
    if (settings_.record && settings_.record->Behind() > 0)
        display.RecordBehind(settings_.record->Behind(), settings_.record->Problem().toStdString());
}

Supervisor::~Supervisor() {
    // Never leave a child behind, whatever way the supervisor goes.
    for (auto& [name, slot] : slots_) {
        if (slot->state != Slot::State::Running) continue;
        Signal(*slot, SIGKILL);
        slot->child.reset();
    }
}

void Supervisor::Start() {
    if (Serving()) return;
    if (finished_) {
        // Served again after a stop: a run of its own, with what SetSettings gave.
        started_ = stopping_ = finished_ = false;
        interruptSignal_ = 0;
        recordDraining_ = recordDrained_ = false;
        for (auto& [name, slot] : slots_) {
            // Units the stop interrupted, and named ports where no unit answered, are tried
            // anew, as a first look would; a finished unit still on its port is not.
            const bool interrupted = slot->finishedView && slot->finishedView->state == SlotState::Interrupted;
            if (slot->state == Slot::State::NoUnit || (slot->state == Slot::State::Done && interrupted))
                slot->state = Slot::State::Idle;
        }
    }
    // The bench's slots are shown at once, empty or not.
    for (const auto& [name, slot] : slots_)
        if (slot->mapped) Changed(*slot);
    Poll();
    started_ = true;
    FinishIfIdle();
}

int Supervisor::Running() const {
    int running = 0;
    for (const auto& [name, slot] : slots_) running += slot->state == Slot::State::Running;
    return running;
}

void Supervisor::Look() {
    const std::vector<WatchedPort> ports = ports_();
    for (auto& [name, slot] : slots_) slot->present = false;
    for (const WatchedPort& port : ports) {
        // With once, only the ports present at the start.
        if (settings_.once && started_ && !slots_.contains(port.name)) continue;
        // With a map, its slots alone.
        if (!settings_.mappedSlots.empty() && !slots_.contains(port.name)) continue;
        auto& slot = slots_[port.name];
        if (!slot) {
            slot = std::make_unique<Slot>();
            slot->port = port.name;
        }
        slot->present = true;
        slot->named = port.named || slot->mapped;
        slot->identity = port.identity;
        if (!slot->mapped) slot->label = port.label;
        slot->open = port.open;
        if (!port.device.empty()) slot->device = port.device;
    }
    for (auto& [name, slot] : slots_) {
        if (!slot->present) {
            slot->identity.clear();
            // Unplugged: the next unit on this name is a new one. A running child finds out by itself.
            if (slot->state != Slot::State::Running) {
                slot->state = Slot::State::Idle;
                slot->servedIdentity.clear();
            }
        }
        // A finished unit still on its port is to be taken off; say when that changes.
        if (slot->finishedView && !slot->childShown && ShownView(*slot)->pull != slot->pullShown) {
            const SlotView view = *ShownView(*slot);
            slot->pullShown = view.pull;
            for (StationDisplay* display : displays_) display->SlotChanged(view);
        }
    }
}

void Supervisor::Poll() {
    poll_.reset();
    if (stopping_ || finished_) return;
    Look();
    for (auto it = slots_.begin(); it != slots_.end();) {
        Slot& slot = *it->second;
        if (slot.present) {
            Consider(slot);
        } else if (slot.state != Slot::State::Running && !slot.childShown && !slot.finishedView && !slot.mapped) {
            it = slots_.erase(it);
            continue;
        }
        ++it;
    }
    poll_ = clock_.Call(settings_.pollInterval, [this] { Poll(); });
    FinishIfIdle();
}

void Supervisor::Consider(Slot& slot) {
    if (stopping_ || !slot.present) return;
    switch (slot.state) {
        case Slot::State::Running:
            return;
        case Slot::State::Idle:
            StartChild(slot, false);
            return;
        case Slot::State::Done:
        case Slot::State::NoUnit:
            // Another plugging: another unit, whatever the last one's outcome.
            if (slot.identity != slot.servedIdentity) StartChild(slot, false);
            else if (slot.state == Slot::State::NoUnit && !settings_.once && clock_.Now() >= slot.retryAt)
                StartChild(slot, true);
            return;
    }
}

void Supervisor::StartChild(Slot& slot, bool retry) {
    slot.state = Slot::State::Running;
    slot.servedIdentity = slot.identity;
    slot.quiet = retry || !slot.named;
    slot.childShown = false;
    slot.heldLines.clear();
    slot.pending.clear();
    slot.errorTail.clear();
    slot.facts = {};
    slot.step.clear();
    slot.percent = -1;
    slot.result.reset();
    slot.stopAsked = slot.hung = false;
    slot.started = clock_.Now();
    slot.startedWall = std::chrono::system_clock::now();
    // The operator named the port: its line says at once that it is being looked at.
    if (!slot.quiet) Show(slot);

    ChildHooks hooks;
    hooks.output = [this, &slot](const QByteArray& bytes) { OnOutput(slot, bytes); };
    hooks.errorOutput = [&slot](const QByteArray& bytes) {
        slot.errorTail += bytes;
        if (slot.errorTail.size() > 4096) slot.errorTail = slot.errorTail.right(4096);
    };
    hooks.ended = [this, &slot](const ChildExit& exit) { OnChildEnded(slot, exit); };
    slot.child = startChild_(settings_.childProgram,
                             QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                         QString::fromStdString(slot.open.empty() ? slot.port : slot.open)} +
                                 settings_.childOptions,
                             std::move(hooks));
    ArmSilence(slot);
}

void Supervisor::ArmSilence(Slot& slot) {
    slot.silence = clock_.Call(settings_.silenceBound, [this, &slot] {
        slot.hung = true;
        Signal(slot, SIGKILL);
    });
}

void Supervisor::Signal(Slot& slot, int signal) {
    if (slot.state == Slot::State::Running && slot.child) slot.child->Signal(signal);
}

void Supervisor::OnOutput(Slot& slot, const QByteArray& bytes) {
    slot.pending += bytes;
    if (slot.state == Slot::State::Running) ArmSilence(slot);
    qsizetype end;
    while ((end = slot.pending.indexOf('\n')) >= 0) {
        const QByteArray line = slot.pending.left(end);
        slot.pending.remove(0, end + 1);
        if (const auto event = ParseChildEvent(line)) OnEvent(slot, *event);
    }
}

void Supervisor::OnEvent(Slot& slot, const QJsonObject& event) {
    const std::string kind = String(event, "event");
    if (kind == "port") {
        // The plugging the child holds: the one it opened, or the one its unit came back on
        // after a restart.
        if (const std::string identity = String(event, "identity"); !identity.empty()) slot.servedIdentity = identity;
    } else if (kind == "unit") {
        AddIdentification(slot.facts, event);
        Show(slot);
        Changed(slot);
        Line(slot, "unidade " + slot.facts.unitId + ", hardware " + slot.facts.hardware + ", firmware " +
                       slot.facts.firmwareAfter);
    } else if (kind == "step") {
        slot.step = String(event, "step");
        if (slot.step == "repair") slot.facts.configurationTried = kConfigurationRepaired;
        else if (slot.step == "profile") slot.facts.configurationTried = kConfigurationProfile;
        slot.percent = -1;
        Changed(slot);
        Line(slot, StepText(slot.step));
    } else if (kind == "progress") {
        const int percent = event.value(QLatin1String("percent")).toInt(-1);
        if (percent >= 0 && percent != slot.percent) {
            slot.percent = percent;
            Changed(slot);
        }
    } else if (kind == "log") {
        // A log entry may hold several lines (the version and the id); each is a line of its own.
        for (const QString& line : event.value(QLatin1String("text")).toString().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) Line(slot, line.toStdString());
    } else if (kind == "backup") {
        const std::string error = String(event, "error");
        if (!error.empty())
            Line(slot, "cópia da configuração não guardada: " + error);
        else if (event.value(QLatin1String("stored")).toBool())
            Line(slot, "cópia da configuração guardada em " + String(event, "path"));
    } else if (kind == "result") {
        slot.result = event;
    }
}

void Supervisor::OnChildEnded(Slot& slot, const ChildExit& exit) {
    if (slot.state != Slot::State::Running) return;
    // The last line may come without its end.
    if (!slot.pending.isEmpty()) OnOutput(slot, "\n");
    // The port list as of now, not of the last poll: the device the unit is on now (it may
    // have come back on another after its restart); a unit lost on its road (unplugged
    // mid-firmware), usually gone before the next poll, whose outcome must never say "retire"
    // for a moment; and a plugging that appeared while the child ran, and that the child did
    // not follow: another unit, served below.
    Look();
    const std::string recordPort = slot.label.empty() ? slot.port : SlotPortText(slot.label, slot.device);
    slot.silence.reset();
    slot.grace.reset();
    slot.child.reset();
    slot.ended = clock_.Now();

    const std::string resultWord = slot.result ? String(*slot.result, "result") : std::string();
    const bool unitSeen = !slot.facts.unitId.empty() || (slot.result && !String(*slot.result, "unit_id").empty());
    // A unit answered when the child says so (an ERRO such as operation mode comes without
    // an identifier), or when it was identified.
    const bool unitAnswered = unitSeen || resultWord == "OK" || resultWord == "ERRO";
    const std::string now = NowUtc();

    if (slot.stopAsked && !unitSeen) {
        // Stopped while waiting for a unit: no unit was touched, nothing to record.
        slot.state = Slot::State::NoUnit;
        if (slot.childShown) Finish(slot, SlotState::Interrupted, "interrompido", std::nullopt);
    } else if (resultWord == "NONE" || (!slot.result && !exit.startFailure && !exit.crashed && exit.code == 3)) {
        const QJsonValue opened = slot.result ? slot.result->value(QLatin1String("opened")) : QJsonValue();
        EndWithoutUnit(slot, slot.result ? String(*slot.result, "reason") : std::string(),
                       opened.isBool() && !opened.toBool());
    } else if (slot.result && unitAnswered) {
        // Always the child's last word, even when it then failed to end by itself.
        const ServiceRecord record = RecordFromResult(recordPort, now, slot.facts, *slot.result);
        const bool ok = record.result == "OK";
        slot.state = Slot::State::Done;
        Finish(slot, ok ? SlotState::Ok : slot.stopAsked ? SlotState::Interrupted : SlotState::Failed,
               ok ? DoneText(record) : record.reason, record);
    } else {
        std::string reason;
        if (exit.startFailure) reason = *exit.startFailure;
        else if (slot.hung)
            reason = "sem resposta do processo da unidade por " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings_.silenceBound).count()) +
                     " s";
        else if (slot.stopAsked) reason = "interrompido";
        else if (exit.crashed) reason = "o processo da unidade terminou de forma anormal (sinal " + std::to_string(exit.code) + ")";
        else {
            const QByteArray tail = slot.errorTail.trimmed();
            const QByteArray lastLine = tail.mid(tail.lastIndexOf('\n') + 1);
            reason = "o processo da unidade terminou sem resultado (saída " + std::to_string(exit.code) + ")";
            if (!lastLine.isEmpty()) reason += ": " + lastLine.toStdString();
        }
        if (unitSeen || slot.named) {
            const ServiceRecord record = RecordWithoutResult(recordPort, now, slot.facts, reason);
            slot.state = Slot::State::Done;
            Finish(slot, slot.stopAsked ? SlotState::Interrupted : SlotState::Failed, reason, record);
        } else {
            // No unit was seen on a port nobody named: the operator hears of it, no unit failed.
            slot.state = Slot::State::NoUnit;
            slot.retryAt = slot.ended + settings_.noUnitRetry;
            NoteOnce(slot, reason);
        }
    }

    Consider(slot);
    FinishIfIdle();
}

void Supervisor::EndWithoutUnit(Slot& slot, const std::string& reason, bool cannotOpen) {
    slot.state = Slot::State::NoUnit;
    slot.retryAt = slot.ended + settings_.noUnitRetry;
    if (slot.named && !slot.quiet) {
        // The operator expected a unit there: said once per plugging, on the screen and in the record.
        std::string detail = kNoUnitText;
        if (cannotOpen && !reason.empty()) detail += ": " + reason;
        ++noUnit_;
        Finish(slot, SlotState::NoUnit, detail,
               RecordNoUnit(slot.label.empty() ? slot.port : SlotPortText(slot.label, slot.device), NowUtc(), detail));
        return;
    }
    // A port of the list that will not open (another program's, another user's): a note,
    // and never a unit's failure.
    if (cannotOpen && !slot.named) NoteOnce(slot, reason);
}

void Supervisor::NoteOnce(Slot& slot, const std::string& text) {
    // Once per plugging: a port tried again every few seconds says it once.
    const std::string key = slot.servedIdentity + "\n" + text;
    if (slot.noted == key) return;
    slot.noted = key;
    Note(NameOf(slot), text);
}

std::string Supervisor::NameOf(const Slot& slot) { return slot.label.empty() ? slot.port : slot.label; }

void Supervisor::Finish(Slot& slot, SlotState state, const std::string& detail,
                        const std::optional<ServiceRecord>& record) {
    Show(slot);
    SlotView view = ChildView(slot);
    view.elapsed = std::chrono::duration_cast<std::chrono::seconds>(slot.ended - slot.started);
    view.cycle = slot.ended - slot.started;
    view.state = state;
    view.detail = detail;
    if (state == SlotState::Ok) ++done_;
    else if (state == SlotState::Failed || (state == SlotState::Interrupted && record)) ++failed_;
    if (record) {
        if (settings_.record)
            settings_.record->Add(record::MakeJob(*record, settings_.run, NameOf(slot), slot.startedWall,
                                                  slot.ended - slot.started));
    }
    slot.finishedView = view;
    slot.unitServed = state == SlotState::Ok || state == SlotState::Failed || state == SlotState::Interrupted;
    slot.childShown = false;
    if (state == SlotState::Ok) Line(slot, "OK " + detail);
    else if (state == SlotState::NoUnit) Line(slot, detail);
    else Line(slot, "ERRO " + detail);
    Changed(slot);
}

void Supervisor::Show(Slot& slot) {
    if (slot.childShown) return;
    if (slot.finishedView) {
        // Its unit is no longer the one on the port.
        SlotView previous = *slot.finishedView;
        previous.pull = false;
        for (StationDisplay* display : displays_) display->SlotRetired(previous);
    }
    slot.finishedView.reset();
    slot.unitServed = false;
    slot.childShown = true;
    Changed(slot);
    for (const std::string& text : std::exchange(slot.heldLines, {})) Line(slot, text);
}

void Supervisor::Stop() {
    if (stopping_) {
        for (auto& [name, slot] : slots_) Signal(*slot, SIGKILL);
        // Asked twice: the lines that wait stay in the spool for the next run.
        if (recordDraining_ && !recordDrained_) {
            recordDrained_ = true;
            FinishIfIdle();
        }
        return;
    }
    stopping_ = true;
    poll_.reset();
    for (auto& [name, slot] : slots_) {
        if (slot->state != Slot::State::Running) continue;
        slot->stopAsked = true;
        Slot* stopped = slot.get();
        slot->grace = clock_.Call(settings_.stopGrace, [this, stopped] { Signal(*stopped, SIGKILL); });
        Signal(*slot, SIGTERM);
    }
    FinishIfIdle();
}

void Supervisor::Interrupt(int signal) {
    if (interruptSignal_ == 0) interruptSignal_ = signal;
    Stop();
}

int Supervisor::ExitCode() const {
    if (interruptSignal_ != 0) return kExitSignalBase + interruptSignal_;
    if (settings_.record && settings_.record->OwnWaiting() > 0) return kExitRecordBehind;
    if (failed_ > 0) return kExitFailed;
    if (noUnit_ > 0) return kExitNoUnit;
    return kExitOk;
}

void Supervisor::FinishIfIdle() {
    if (finished_ || !started_ || Running() > 0) return;
    if (!stopping_ && !settings_.once) return;
    // One more try for the lines that wait, before the station says how it ended.
    if (settings_.record && !recordDrained_) {
        if (!recordDraining_) {
            recordDraining_ = true;
            settings_.record->Drain([this] {
                recordDrained_ = true;
                FinishIfIdle();
            });
        }
        return;
    }
    finished_ = true;
    poll_.reset();
    if (settings_.record && settings_.record->OwnWaiting() > 0) {
        const int waiting = settings_.record->OwnWaiting();
        Note("", "registro atrasado: " +
                     (waiting == 1 ? std::string("1 linha desta execução espera")
                                   : std::to_string(waiting) + " linhas desta execução esperam") +
                     " na fila local " + settings_.record->SpoolPath() + " e " + (waiting == 1 ? "irá" : "irão") +
                     " para o registro na próxima execução da estação com ele");
        for (const std::string& line : settings_.record->UnspooledLines())
            Note("", "linha que nem a fila local guardou (copie-a): " + line);
    }
    const StationPicture last = Picture();
    for (StationDisplay* display : displays_) display->Finished(last);
    emit Finished(ExitCode());
}

SlotView Supervisor::ChildView(const Slot& slot) const {
    SlotView view;
    view.port = slot.port;
    view.label = slot.label;
    view.unitId = slot.facts.unitId;
    view.step = slot.step;
    view.percent = slot.percent;
    view.elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now() - slot.started);
    view.state = SlotState::Working;
    return view;
}

std::optional<SlotView> Supervisor::ShownView(const Slot& slot) const {
    if (slot.childShown) return ChildView(slot);
    if (!slot.finishedView) {
        if (!slot.mapped) return std::nullopt;
        // A slot of the bench with no unit seen on it yet.
        SlotView empty;
        empty.port = slot.port;
        empty.label = slot.label;
        empty.state = SlotState::Empty;
        return empty;
    }
    SlotView view = *slot.finishedView;
    view.pull = slot.unitServed && slot.present && slot.identity == slot.servedIdentity;
    return view;
}

StationPicture Supervisor::Picture() const {
    StationPicture picture;
    for (const auto& [name, slot] : slots_) {
        const auto view = ShownView(*slot);
        if (!view) continue;
        picture.views.push_back(*view);
        picture.running += view->state == SlotState::Working;
    }
    // A bench's slots in the order of its map.
    if (!settings_.mappedSlots.empty()) {
        auto rank = [this](const SlotView& view) {
            for (size_t i = 0; i < settings_.mappedSlots.size(); ++i)
                if (settings_.mappedSlots[i].name == view.port) return i;
            return settings_.mappedSlots.size();
        };
        std::stable_sort(picture.views.begin(), picture.views.end(),
                         [&rank](const SlotView& a, const SlotView& b) { return rank(a) < rank(b); });
    }
    picture.done = done_;
    picture.failed = failed_;
    picture.noUnit = noUnit_;
    picture.recordBehind = settings_.record ? settings_.record->Behind() : 0;
    return picture;
}

void Supervisor::Changed(const Slot& slot) {
    // A quiet child's news: nothing to show yet.
    if (slot.state == Slot::State::Running && !slot.childShown) return;
    const auto view = ShownView(slot);
    if (!view) return;
    slot.pullShown = view->pull;
    for (StationDisplay* display : displays_) display->SlotChanged(*view);
}

void Supervisor::Line(Slot& slot, const std::string& text) {
    if (slot.state == Slot::State::Running && !slot.childShown) {
        slot.heldLines.push_back(text);
        return;
    }
    if (const auto view = ShownView(slot))
        for (StationDisplay* display : displays_) display->SlotLine(*view, text);
}

void Supervisor::Note(const std::string& port, const std::string& text) {
    for (StationDisplay* display : displays_) display->Note(port, text);
}

}  // namespace orvel::station
