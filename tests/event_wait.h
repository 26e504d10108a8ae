#pragma once
// Runs the event loop, as a modal dialog's loop does, until a condition holds.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace orvel::testing {

// Runs the event loop until `done` holds or `limit` passes; returns `done()`.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

}  // namespace orvel::testing
