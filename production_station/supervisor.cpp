#include "production_station/supervisor.h"

#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QJsonValue>
#include <algorithm>

#include "history/unit_history.h"

namespace orvel::station {

namespace {

using SteadyClock = std::chrono::steady_clock;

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
    enum class State { Idle, Running, Done, NoUnit };
    std::string port;
    std::string identity;
    State state = State::Idle;
    bool present = false;
    QProcess* process = nullptr;
    pid_t pid = 0;
    QTimer silence;
    QTimer grace;
    QByteArray pending;  // the start of a line not ended yet
    QByteArray errorTail;
    UnitFacts facts;
    std::string step;
    int percent = -1;
    std::optional<QJsonObject> result;
    SteadyClock::time_point started{}, ended{};
    std::chrono::system_clock::time_point startedWall{};
    SteadyClock::time_point retryAt{};
    bool stopAsked = false;
    bool hung = false;
    bool shown = false;  // has a line among the port lines
    bool finished = false;
    SlotState outcome = SlotState::Working;
    std::string detail;
};

Supervisor::Supervisor(PortSource ports, SupervisorSettings settings, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), settings_(std::move(settings)) {
    poll_.setInterval(settings_.pollInterval);
    connect(&poll_, &QTimer::timeout, this, &Supervisor::Poll);
    if (settings_.record) {
        connect(settings_.record, &record::RecordKeeper::BehindChanged, this, [this](int lines, const QString& why) {
            for (StationDisplay* display : displays_) display->RecordBehind(lines, why.toStdString());
        });
        connect(settings_.record, &record::RecordKeeper::LineRefused, this, [this](const QString& why) {
            Note("", "linha recusada pelo registro, guardada na fila local " + settings_.record->SpoolPath() + ": " +
                         why.toStdString());
        });
    }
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
        if (slot->process && slot->process->state() != QProcess::NotRunning) {
            slot->process->disconnect(this);
            Signal(*slot, SIGKILL);
            slot->process->waitForFinished(1000);
        }
    }
}

void Supervisor::Start() {
    Poll();
    if (!settings_.once) poll_.start();
    FinishIfIdle();
}

int Supervisor::Running() const {
    int running = 0;
    for (const auto& [name, slot] : slots_) running += slot->state == Slot::State::Running;
    return running;
}

void Supervisor::Poll() {
    if (stopping_) return;
    const std::vector<WatchedPort> ports = ports_();
    for (auto& [name, slot] : slots_) slot->present = false;
    for (const WatchedPort& port : ports) {
        auto& slot = slots_[port.name];
        if (!slot) {
            slot = std::make_unique<Slot>();
            slot->port = port.name;
            slot->identity = port.identity;
        }
        slot->present = true;
        // Another device behind the same name: a new unit, even if the name never left the list.
        if (slot->identity != port.identity) {
            slot->identity = port.identity;
            if (slot->state == Slot::State::Done || slot->state == Slot::State::NoUnit) slot->state = Slot::State::Idle;
        }
    }
    const auto now = SteadyClock::now();
    for (auto it = slots_.begin(); it != slots_.end();) {
        Slot& slot = *it->second;
        if (!slot.present) {
            // Unplugged: the next unit on this name is a new one. A running child finds out by itself.
            if (slot.state != Slot::State::Running) slot.state = Slot::State::Idle;
            if (slot.state == Slot::State::Idle && !slot.shown) {
                it = slots_.erase(it);
                continue;
            }
        } else if (slot.state == Slot::State::Idle ||
                   (slot.state == Slot::State::NoUnit && !settings_.once && now >= slot.retryAt)) {
            StartChild(slot);
        }
        ++it;
    }
}

void Supervisor::StartChild(Slot& slot) {
    if (slot.shown && slot.finished)
        for (StationDisplay* display : displays_) display->SlotRetired(ViewOf(slot));
    slot.state = Slot::State::Running;
    slot.pending.clear();
    slot.errorTail.clear();
    slot.facts = {};
    slot.step.clear();
    slot.percent = -1;
    slot.result.reset();
    slot.stopAsked = slot.hung = slot.shown = slot.finished = false;
    slot.outcome = SlotState::Working;
    slot.detail.clear();
    slot.started = SteadyClock::now();
    slot.startedWall = std::chrono::system_clock::now();

    auto* process = new QProcess(this);
    slot.process = process;
    process->setProgram(QString::fromStdString(settings_.childProgram));
    process->setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                      QString::fromStdString(slot.port)} +
                          settings_.childOptions);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] {
        // A group of its own: the operator's Ctrl+C reaches the station only, which ends each
        // child in order, and ending a child ends whatever it started.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
#ifdef __linux__
        // A station that dies without cleaning up still stops its children.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    });
    slot.silence.setSingleShot(true);
    slot.silence.setInterval(settings_.silenceBound);
    slot.silence.disconnect();
    connect(&slot.silence, &QTimer::timeout, this, [this, &slot] {
        slot.hung = true;
        Signal(slot, SIGKILL);
    });
    slot.grace.setSingleShot(true);
    slot.grace.setInterval(settings_.stopGrace);
    slot.grace.disconnect();
    connect(&slot.grace, &QTimer::timeout, this, [this, &slot] { Signal(slot, SIGKILL); });

    connect(process, &QProcess::readyReadStandardOutput, this, [this, &slot] { OnOutput(slot); });
    connect(process, &QProcess::readyReadStandardError, this, [&slot] {
        slot.errorTail += slot.process->readAllStandardError();
        if (slot.errorTail.size() > 4096) slot.errorTail = slot.errorTail.right(4096);
    });
    connect(process, &QProcess::finished, this, [this, &slot] { OnChildEnded(slot, std::nullopt); });
    connect(process, &QProcess::errorOccurred, this, [this, &slot](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            OnChildEnded(slot, "não foi possível iniciar " + settings_.childProgram + ": " +
                                   slot.process->errorString().toStdString());
    });
    process->start();
    slot.pid = static_cast<pid_t>(process->processId());
    slot.silence.start();
}

void Supervisor::Signal(Slot& slot, int signal) {
    if (!slot.process || slot.process->state() == QProcess::NotRunning || slot.pid <= 0) return;
    // The child's own group (see StartChild); the child alone if that is already gone.
    if (::kill(-slot.pid, signal) != 0) ::kill(slot.pid, signal);
}

void Supervisor::OnOutput(Slot& slot) {
    slot.pending += slot.process->readAllStandardOutput();
    slot.silence.start();
    qsizetype end;
    while ((end = slot.pending.indexOf('\n')) >= 0) {
        const QByteArray line = slot.pending.left(end);
        slot.pending.remove(0, end + 1);
        if (const auto event = ParseChildEvent(line)) OnEvent(slot, *event);
    }
}

void Supervisor::OnEvent(Slot& slot, const QJsonObject& event) {
    const std::string kind = String(event, "event");
    if (kind == "unit") {
        AddIdentification(slot.facts, event);
        slot.shown = true;
        Changed(slot);
        Line(slot, "unidade " + slot.facts.unitId + ", hardware " + slot.facts.hardware + ", firmware " +
                       slot.facts.firmwareAfter);
    } else if (kind == "step") {
        slot.step = String(event, "step");
        slot.percent = -1;
        slot.shown = true;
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

void Supervisor::OnChildEnded(Slot& slot, std::optional<std::string> startFailure) {
    if (slot.state != Slot::State::Running || !slot.process) return;
    QProcess* process = slot.process;
    if (!startFailure) {
        slot.pending += process->readAllStandardOutput();
        // The last line may come without its end.
        if (!slot.pending.isEmpty() && !slot.pending.endsWith('\n')) slot.pending += '\n';
        OnOutput(slot);
    }
    slot.silence.stop();
    slot.grace.stop();
    slot.process = nullptr;
    slot.pid = 0;
    process->disconnect(this);
    process->deleteLater();
    slot.ended = SteadyClock::now();

    const bool normalExit = !startFailure && process->exitStatus() == QProcess::NormalExit;
    const int exitCode = process->exitCode();
    const std::string resultWord = slot.result ? String(*slot.result, "result") : std::string();
    const bool noUnit = resultWord == "NONE" || (!slot.result && normalExit && exitCode == 3 && !slot.hung);
    const bool unitKnown = !slot.facts.unitId.empty() || (slot.result && !String(*slot.result, "unit_id").empty());

    std::optional<ServiceRecord> record;
    const std::string now = NowUtc();
    if (noUnit) {
        slot.state = Slot::State::NoUnit;
        slot.retryAt = SteadyClock::now() + settings_.noUnitRetry;
    } else if (slot.stopAsked && !unitKnown) {
        // Stopped while waiting for a unit: no unit was touched, nothing to record.
        slot.state = Slot::State::NoUnit;
    } else if (slot.result) {
        // Always the child's last word, even when it then failed to end by itself.
        record = RecordFromResult(slot.port, now, slot.facts, *slot.result);
    } else {
        std::string reason;
        if (startFailure) reason = *startFailure;
        else if (slot.hung)
            reason = "sem resposta do processo da unidade por " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings_.silenceBound).count()) +
                     " s";
        else if (slot.stopAsked) reason = "interrompido";
        else if (!normalExit) reason = "o processo da unidade terminou de forma anormal (sinal " + std::to_string(exitCode) + ")";
        else {
            const QByteArray tail = slot.errorTail.trimmed();
            const QByteArray lastLine = tail.mid(tail.lastIndexOf('\n') + 1);
            reason = "o processo da unidade terminou sem resultado (saída " + std::to_string(exitCode) + ")";
            if (!lastLine.isEmpty()) reason += ": " + lastLine.toStdString();
        }
        record = RecordWithoutResult(slot.port, now, slot.facts, reason);
    }

    if (record) {
        slot.state = Slot::State::Done;
        slot.finished = true;
        slot.shown = true;
        const bool ok = record->result == "OK";
        slot.outcome = ok ? SlotState::Ok : slot.stopAsked ? SlotState::Interrupted : SlotState::Failed;
        slot.detail = ok ? DoneText(*record) : record->reason;
        if (ok) ++done_;
        else ++failed_;
        if (settings_.record)
            settings_.record->Add(record::MakeJob(*record, settings_.run, slot.port, slot.startedWall,
                                                  slot.ended - slot.started));
        Line(slot, (ok ? "OK " : "ERRO ") + slot.detail);
    }
    Changed(slot);
    FinishIfIdle();
}

int Supervisor::ExitCode() const {
    if (settings_.record && settings_.record->OwnWaiting() > 0) return 4;
    return failed_ > 0 ? 1 : 0;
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
    poll_.stop();
    for (auto& [name, slot] : slots_) {
        if (slot->state != Slot::State::Running) continue;
        slot->stopAsked = true;
        Signal(*slot, SIGTERM);
        slot->grace.start();
    }
    FinishIfIdle();
}

void Supervisor::FinishIfIdle() {
    if (finished_ || Running() > 0) return;
    if (!stopping_ && !settings_.once) return;
    // with once, a port where no unit answered is done with
    if (settings_.record && !recordDrained_) {
        // One more try for the lines that wait, before the station says how it ended.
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
    poll_.stop();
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

SlotView Supervisor::ViewOf(const Slot& slot) const {
    SlotView view;
    view.port = slot.port;
    view.unitId = slot.facts.unitId;
    view.step = slot.step;
    view.percent = slot.percent;
    const auto end = slot.finished ? slot.ended : SteadyClock::now();
    view.elapsed = std::chrono::duration_cast<std::chrono::seconds>(end - slot.started);
    view.state = slot.finished ? slot.outcome : SlotState::Working;
    view.detail = slot.detail;
    return view;
}

StationPicture Supervisor::Picture() const {
    StationPicture picture;
    for (const auto& [name, slot] : slots_) {
        if (!slot->shown) continue;
        picture.views.push_back(ViewOf(*slot));
        picture.running += slot->state == Slot::State::Running;
    }
    picture.done = done_;
    picture.failed = failed_;
    picture.recordBehind = settings_.record ? settings_.record->Behind() : 0;
    return picture;
}

void Supervisor::Changed(const Slot& slot) {
    if (!slot.shown) return;
    const SlotView view = ViewOf(slot);
    for (StationDisplay* display : displays_) display->SlotChanged(view);
}

void Supervisor::Line(const Slot& slot, const std::string& text) {
    const SlotView view = ViewOf(slot);
    for (StationDisplay* display : displays_) display->SlotLine(view, text);
}

void Supervisor::Note(const std::string& port, const std::string& text) {
    for (StationDisplay* display : displays_) display->Note(port, text);
}

}  // namespace orvel::station
