#pragma once
// The window's log since it started, for the support bundle: the window's own log is cleared
// at every connection, this copy is not. Each line carries its UTC time; lines the window
// wrote in red are marked. A road listener the window owns. Plain C++.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "app/road_events.h"

namespace orvel {

// Beyond this the oldest lines go (a day at a production bench logs far less); the text
// then says how many went.
constexpr size_t kSessionLogLimitBytes = 4u << 20;

class SessionLog : public RoadListener {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    explicit SessionLog(Now now = [] { return std::chrono::system_clock::now(); }, size_t limitBytes = kSessionLogLimitBytes);

    void LogLine(const std::string& text, bool red) override;

    // "2026-12-12T22:05:59Z  text", or "2026-12-12T22:05:59Z! text" for a red line, one per
    // line of the log (a log entry with CR LF is several lines).
    std::string Text() const;

private:
    Now now_;
    size_t limitBytes_;
    std::deque<std::string> lines_;
    size_t bytes_ = 0;
    size_t dropped_ = 0;
};

}  // namespace orvel
