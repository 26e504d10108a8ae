#include "production_station/station_seams.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace orvel::station {

namespace {

class QtCall final : public StationTimer {
public:
    QtCall(std::chrono::milliseconds after, std::function<void()> then) : then_(std::move(then)) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            const std::function<void()> then = then_;  // the call may drop this handle
            then();
        });
        timer_->start(after);
    }
    ~QtCall() override {
        // Never deleted inside its own timeout.
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    std::function<void()> then_;
    QTimer* timer_ = new QTimer;
};

class QtClock final : public StationClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<StationTimer> Call(std::chrono::milliseconds after, std::function<void()> then) override {
        return std::make_unique<QtCall>(after, std::move(then));
    }
};

// setsid, env and setpriv, each replacing itself by the next, then by the child: a session
// (and group) of its own, SIGPIPE at its default, SIGTERM when the station dies. Empty where
// one of them is missing.
const QStringList& Launcher() {
    static const QStringList launcher = [] {
        const QString setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
        const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setsid.isEmpty() || env.isEmpty() || setpriv.isEmpty()) return QStringList{};
        return QStringList{setsid, env, QStringLiteral("--default-signal=PIPE"), setpriv, QStringLiteral("--pdeathsig"),
                           QStringLiteral("TERM")};
    }();
    return launcher;
}

const QString& Nice() {
    static const QString nice = QStandardPaths::findExecutable(QStringLiteral("nice"));
    return nice;
}

class ProcessChild final : public StationChild {
public:
    ProcessChild(const std::string& program, const QStringList& arguments, ChildHooks hooks, int niceness)
        : hooks_(std::move(hooks)) {
        // A group of its own: the operator's Ctrl+C reaches the station only, which ends each
        // child in order, and ending a child ends whatever it started. SIGPIPE back at its
        // default (the station ignores it). A station that dies without cleaning up still
        // stops its children.
        const QString command = QString::fromStdString(program);
        const QStringList& launcher = Launcher();
        if (!launcher.isEmpty() && ::access(program.c_str(), X_OK) == 0) {
            // By small programs in front of the child rather than by a function run in the
            // forked station: without such a function QProcess starts the child without
            // copying the station's memory, a copy that holds up every thread of the station
            // (a window's too) while it lasts. The child keeps the process id QProcess gives.
            // nice last: the child and every thread it starts run at the lower priority.
            QStringList chain = launcher.mid(1);
            if (niceness > 0 && !Nice().isEmpty())
                chain += QStringList{Nice(), QStringLiteral("-n"), QString::number(niceness)};
            process_->setProgram(launcher.first());
            process_->setArguments(chain + QStringList{command} + arguments);
        } else {
            // A program that cannot be run fails here, as QProcess says it.
            process_->setProgram(command);
            process_->setArguments(arguments);
            process_->setChildProcessModifier([niceness] {
                ::setpgid(0, 0);
                if (niceness > 0) {
                    errno = 0;
                    const int ours = ::getpriority(PRIO_PROCESS, 0);
                    if (errno == 0) ::setpriority(PRIO_PROCESS, 0, std::min(19, ours + niceness));
                }
                ::signal(SIGPIPE, SIG_DFL);
#ifdef __linux__
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
            });
        }
        process_->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(process_, &QProcess::readyReadStandardOutput, process_,
                         [this] { hooks_.output(process_->readAllStandardOutput()); });
        QObject::connect(process_, &QProcess::readyReadStandardError, process_,
                         [this] { hooks_.errorOutput(process_->readAllStandardError()); });
        QObject::connect(process_, &QProcess::finished, process_, [this](int code, QProcess::ExitStatus status) {
            // Whatever is left, the last line perhaps without its end, comes before the end.
            if (const QByteArray rest = process_->readAllStandardOutput(); !rest.isEmpty()) hooks_.output(rest);
            if (const QByteArray rest = process_->readAllStandardError(); !rest.isEmpty()) hooks_.errorOutput(rest);
            End({std::nullopt, status == QProcess::CrashExit, code});
        });
        QObject::connect(process_, &QProcess::errorOccurred, process_, [this, program](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            const std::string why = "não foi possível iniciar " + program + ": " + process_->errorString().toStdString();
            // It may come from inside start(): the end is told from the event loop.
            QTimer::singleShot(0, &context_, [this, why] { End({why, false, 0}); });
        });
        process_->start();
        pid_ = static_cast<pid_t>(process_->processId());
    }
    ~ProcessChild() override {
        // Its end, if it comes now, is nobody's business; never deleted inside its own signal.
        process_->disconnect();
        process_->deleteLater();
    }
    void Signal(int signal) override {
        if (pid_ <= 0 || ended_) return;
        // The child's own group; the child alone if that is already gone.
        if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
    }

private:
    void End(const ChildExit& exit) {
        if (ended_) return;
        ended_ = true;
        const auto ended = hooks_.ended;  // the call may drop this handle
        ended(exit);
    }

    ChildHooks hooks_;
    QObject context_;  // of the calls made later: they die with the handle
    QProcess* process_ = new QProcess;
    pid_t pid_ = 0;
    bool ended_ = false;
};

}  // namespace

StationClock& SystemStationClock() {
    static QtClock clock;
    return clock;
}

std::unique_ptr<StationChild> StartProcessChild(const std::string& program, const QStringList& arguments,
                                                ChildHooks hooks, int niceness) {
    return std::make_unique<ProcessChild>(program, arguments, std::move(hooks), niceness);
}

}  // namespace orvel::station
