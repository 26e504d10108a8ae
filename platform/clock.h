#pragma once
#include <chrono>
#include <string>

namespace orvel {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date in the system's short date format followed directly by the
    // current local time in its long time format (e.g. "10/12/202414:35:07").
    virtual std::string DateTimeText() = 0;
    // The current time: what the unit history and the exports are dated with.
    virtual std::chrono::system_clock::time_point Now() { return std::chrono::system_clock::now(); }
};

}  // namespace orvel
