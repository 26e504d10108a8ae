#pragma once
// Test double of the doctor's box: records each report shown and each command that would
// run, and answers with the presses and exit statuses the test queued (then: closed, 0).
#include <deque>

#include "platform/doctor_dialogs.h"

namespace orvel {

class RecordingDoctorDialogs : public DoctorDialogs {
public:
    struct Shown {
        std::string report;
        bool offerFix;
    };
    std::vector<Shown> shown;
    std::vector<std::vector<std::string>> ran;
    std::deque<bool> fixPresses;           // one per box; none left: the box is closed
    std::deque<std::optional<int>> exits;  // one per command; none left: 0

    bool ShowReport(const std::string& report, bool offerFix) override {
        shown.push_back({report, offerFix});
        if (fixPresses.empty()) return false;
        const bool pressed = fixPresses.front();
        fixPresses.pop_front();
        return pressed && offerFix;
    }
    std::optional<int> Run(const std::vector<std::string>& argv) override {
        ran.push_back(argv);
        if (exits.empty()) return 0;
        const auto status = exits.front();
        exits.pop_front();
        return status;
    }
};

}  // namespace orvel
