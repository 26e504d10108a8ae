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

private:
    void Post(std::function<void(StationDisplay&)> call) {
        SupervisorThread* owner = &owner_;
        // Queued to the owner, which lives on the displays' thread: dropped if it is gone.
        QMetaObject::invokeMethod(
            owner, [owner, call = std::move(call)] {
                for (StationDisplay* display : owner->displays_) call(*display);
            },
            Qt::QueuedConnection);
    }
    SupervisorThread& owner_;
};

SupervisorThread::SupervisorThread(PortSource ports, SupervisorSettings settings) {
    thread_.setObjectName(QStringLiteral("supervisor"));
    thread_.start();
    home_ = new QObject;
    home_->moveToThread(&thread_);
    // Made on its thread, so that its timers and its children's processes belong there.
    QMetaObject::invokeMethod(
        home_,
        [this, ports = std::move(ports), settings = std::move(settings)]() mutable {
            supervisor_ = new Supervisor(std::move(ports), std::move(settings));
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
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete home_;  // its thread has ended: nothing of it runs any more
}

void SupervisorThread::AddDisplay(StationDisplay& display) { displays_.push_back(&display); }

void SupervisorThread::Start(SupervisorSettings settings) {
    QMetaObject::invokeMethod(home_, [this, settings = std::move(settings)]() mutable {
        supervisor_->SetSettings(std::move(settings));
        supervisor_->Start();
    });
}

void SupervisorThread::Stop() {
    QMetaObject::invokeMethod(home_, [this] { supervisor_->Stop(); });
}

}  // namespace orvel::station
