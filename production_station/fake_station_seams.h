#pragma once
// Test doubles of the supervisor's clock and children: time moves only when a test moves
// it, and each child prints, ends or crashes when the test says so.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "production_station/station_seams.h"

namespace orvel::station {

class FakeStationClock : public StationClock {
public:
    TimePoint Now() const override { return now_; }

    std::unique_ptr<StationTimer> Call(std::chrono::milliseconds after, std::function<void()> then) override {
        auto call = std::make_shared<Pending>(Pending{now_ + after, next_++, std::move(then), false});
        pending_.push_back(call);
        return std::make_unique<Handle>(call);
    }

    // Moves the time on by `step`, making every call that falls due meanwhile, in the order
    // of their times (calls made by them included).
    void Advance(std::chrono::milliseconds step = std::chrono::milliseconds(0)) {
        const TimePoint end = now_ + step;
        for (;;) {
            std::erase_if(pending_, [](const std::shared_ptr<Pending>& p) { return p->cancelled; });
            auto due = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
                return a->at != b->at ? a->at < b->at : a->order < b->order;
            });
            if (due == pending_.end() || (*due)->at > end) break;
            const std::shared_ptr<Pending> call = *due;
            pending_.erase(due);
            now_ = std::max(now_, call->at);
            call->cancelled = true;
            const std::function<void()> then = call->then;
            then();
        }
        now_ = end;
    }

private:
    struct Pending {
        TimePoint at;
        uint64_t order;
        std::function<void()> then;
        bool cancelled;
    };
    struct Handle : StationTimer {
        explicit Handle(std::shared_ptr<Pending> call) : call_(std::move(call)) {}
        ~Handle() override { call_->cancelled = true; }
        std::shared_ptr<Pending> call_;
    };
    TimePoint now_{std::chrono::hours(1)};
    uint64_t next_ = 0;
    std::vector<std::shared_ptr<Pending>> pending_;
};

// The children a supervisor started, each scripted by the test.
class FakeStationChildren {
public:
    struct Child {
        std::string program;
        QStringList arguments;
        ChildHooks hooks;
        std::vector<int> received;  // signals, in order
        bool ended = false;
        bool dropped = false;  // the supervisor let go of its handle

        std::string Port() const { return arguments.size() > 2 ? arguments[2].toStdString() : std::string(); }
        bool Running() const { return !ended && !dropped; }
        // One line of its standard output (the end of line added).
        void Print(const std::string& line) {
            if (Running()) hooks.output(QByteArray::fromStdString(line + "\n"));
        }
        void PrintError(const std::string& text) {
            if (Running()) hooks.errorOutput(QByteArray::fromStdString(text));
        }
        void Exit(int code) { End({std::nullopt, false, code}); }
        void Crash(int signal) { End({std::nullopt, true, signal}); }
        void FailToStart(const std::string& why) { End({why, false, 0}); }
        void End(const ChildExit& exit) {
            if (!Running()) return;
            ended = true;
            const auto hook = hooks.ended;
            hook(exit);
        }
    };

    // SIGKILL ends a child; what other signals do is up to `onSignal`. Either comes at the
    // clock's next turn, as a real child's answer comes from the event loop.
    explicit FakeStationChildren(FakeStationClock& clock) : clock_(clock) {}
    std::function<void(Child&, int)> onSignal;

    ChildStarter Starter() {
        return [this](const std::string& program, const QStringList& arguments, ChildHooks hooks) {
            auto child = std::make_shared<Child>();
            child->program = program;
            child->arguments = arguments;
            child->hooks = std::move(hooks);
            started.push_back(child);
            return std::unique_ptr<StationChild>(std::make_unique<Handle>(*this, child));
        };
    }

    std::vector<std::shared_ptr<Child>> started;

    // The children started for `port`, oldest first.
    std::vector<std::shared_ptr<Child>> Of(const std::string& port) const {
        std::vector<std::shared_ptr<Child>> of;
        for (const auto& child : started)
            if (child->Port() == port) of.push_back(child);
        return of;
    }
    std::shared_ptr<Child> Last(const std::string& port) const {
        const auto of = Of(port);
        return of.empty() ? nullptr : of.back();
    }
    int Running() const {
        return static_cast<int>(std::count_if(started.begin(), started.end(), [](const auto& c) { return c->Running(); }));
    }

private:
    struct Handle : StationChild {
        Handle(FakeStationChildren& owner, std::shared_ptr<Child> child) : owner_(owner), child_(std::move(child)) {}
        ~Handle() override { child_->dropped = true; }
        void Signal(int signal) override {
            if (!child_->Running()) return;
            child_->received.push_back(signal);
            FakeStationChildren& owner = owner_;
            // The child is kept by the call, not by the handle, which the end drops.
            answers_.push_back(owner_.clock_.Call(std::chrono::milliseconds(0), [&owner, child = child_, signal] {
                if (signal == SIGKILL) child->Crash(SIGKILL);
                else if (owner.onSignal) owner.onSignal(*child, signal);
            }));
        }
        FakeStationChildren& owner_;
        std::shared_ptr<Child> child_;
        std::vector<std::unique_ptr<StationTimer>> answers_;
    };
    FakeStationClock& clock_;
};

}  // namespace orvel::station
