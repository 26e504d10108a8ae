/*
 * Keeps the window's log lines in memory, each stamped with its UTC second and a two-character
 * marker, "! " for red and two spaces otherwise. Once the total passes limitBytes_, the oldest
 * lines are dropped, and Text renders what is left. The clock comes from now_, called once per
 * LogLine.
 */
#include "doctor/session_log.h"

#include <ctime>
#include <utility>

namespace orvel {

namespace {

// Truncates to whole seconds in UTC; the 20 characters of a stamp such as 2026-12-12T22:05:59Z fit
// the 32-byte buffer.
std::string IsoSecond(std::chrono::system_clock::time_point t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

SessionLog::SessionLog(Now now, size_t limitBytes) : now_(std::move(now)), limitBytes_(limitBytes) {}

void SessionLog::LogLine(const std::string& text, bool red) {
    // One stamp per call, so every line split out of a multi-line entry carries the same time and
    // marker.
    const std::string stamp = IsoSecond(now_()) + (red ? "! " : "  ");
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A CR left before the LF of a CR LF pair is removed, so "a\r\nb" gives the two lines "a"
        // and "b".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(stamp + line);
        // Counts the newline that Text adds, so bytes_ equals the rendered size without the
        // dropped-lines note.
        bytes_ += lines_.back().size() + 1;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Stops at one line, so the newest line is always kept even when it alone exceeds the limit.
    while (bytes_ > limitBytes_ && lines_.size() > 1) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
        ++dropped_;
    }
}

std::string SessionLog::Text() const {
    std::string text;
    text.reserve(bytes_ + 64);
    if (dropped_ > 0) text += "(" + std::to_string(dropped_) + " linhas mais antigas não couberam aqui)\n";
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

}  // namespace orvel
