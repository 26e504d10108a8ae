#include "station_window/supervisor_thread.h"

#include <functional>

namespace orvel::station {

// Added to the supervisor on its thread; each call is copied and posted to the displays'
// thread, where the displays hear it in the order the supervisor spoke.
class SupervisorThread::Relay : public StationDisplay {
public:
    explicit Relay(SupervisorThread& owner) : owner_(owner) {}
    void SlotChanged(const SlotView& slot) override {
        Post([slot](StationDisplay& d) { d.SlotChanged(slot); });
    }
    void SlotLine(const SlotView& slot, const std::string& text) override {
        Post([slot, text](StationDisplay& d) { d.SlotLine(slot, text); });
    }
    void SlotRetired(const SlotView& previous) override {
        Post([previous](StationDisplay& d) { d.SlotRetired(previous); });
    }
    void Note(const std::string& port, const std::string& text) override {
        Post([port, text](StationDisplay& d) { d.Note(port, text); });
    }
    void Finished(const StationPicture& last) override {
        Post([last](StationDisplay& d) { d.Finished(last); });
    }
    void RecordBehind(int lines, const std::string& why) override {
        Post([lines, why](StationDisplay& d) { d.RecordBehind(lines, why); });
    }

    void Post(std::function<void(StationDisplay&)> call) {
        SupervisorThread* owner = &owner_;
        // Queued to the owner, which lives on the displays' thread: dropped if it is gone.
        QMetaObject::invokeMethod(
            owner, [owner, call = std::move(call)] {
                for (StationDisplay* display : owner->displays_) call(*display);
            },
            Qt::QueuedConnection);
    }

private:
    SupervisorThread& owner_;
};

SupervisorThread::SupervisorThread(PortSource ports, SupervisorSettings base) : base_(base) {
    thread_.setObjectName(QStringLiteral("supervisor"));
    thread_.start();
    home_ = new QObject;
    home_->moveToThread(&thread_);
    // Made on its thread, so that its timers and its children's processes belong there.
    QMetaObject::invokeMethod(
        home_,
        [this, ports = std::move(ports)]() mutable {
            supervisor_ = new Supervisor(std::move(ports), base_);
            relay_ = new Relay(*this);
            supervisor_->AddDisplay(*relay_);
            QObject::connect(supervisor_, &Supervisor::Finished, supervisor_,
                             [this](int code) { exitCode_ = code; }, Qt::DirectConnection);
        },
        Qt::BlockingQueuedConnection);
}

SupervisorThread::~SupervisorThread() {
    QMetaObject::invokeMethod(
        home_,
        [this] {
            delete supervisor_;
            delete relay_;
            keeper_.reset();
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete home_;  // its thread has ended: nothing of it runs any more
}

void SupervisorThread::AddDisplay(StationDisplay& display) { displays_.push_back(&display); }

void SupervisorThread::Start(Preparer prepare, std::function<void(const std::string&)> refused) {
    QMetaObject::invokeMethod(home_, [this, prepare = std::move(prepare), refused = std::move(refused)]() mutable {
        if (supervisor_->Serving()) return;
        // The last run's record goes first (once the supervisor no longer points to it), so
        // that the next one, often the same, is the only keeper of its spool; what it had not
        // sent waits there for the next.
        supervisor_->SetSettings(base_);
        keeper_.reset();
        // Here, not on the window's thread: a record's server may take seconds to answer.
        auto prepared = prepare();
        if (auto* why = std::get_if<std::string>(&prepared)) {
            QMetaObject::invokeMethod(this, [refused = std::move(refused), why = *why] { refused(why); },
                                      Qt::QueuedConnection);
            return;
        }
        StationRun& run = std::get<StationRun>(prepared);
        for (const std::string& note : run.notes) relay_->Note("", note);
        keeper_ = std::move(run.keeper);
        supervisor_->SetSettings(run.settings);
        supervisor_->Start();
    });
}

void SupervisorThread::Stop(int signal) {
    QMetaObject::invokeMethod(home_, [this, signal] {
        // A run that could not be prepared has nothing to stop (and a supervisor told to stop
        // before its start would never serve).
        if (!supervisor_->Serving()) return;
        if (signal != 0) supervisor_->Interrupt(signal);
        else supervisor_->Stop();
    });
}

}  // namespace orvel::station
