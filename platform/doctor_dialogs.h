#pragma once
// The doctor's box and the one command it may run as root. The real side is a modal QDialog
// and a QProcess; tests answer with what they set and record what was asked.
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class DoctorDialogs {
public:
    virtual ~DoctorDialogs() = default;
    // The "Diagnóstico" box with `report`; it offers "Corrigir" when `offerFix`. True when
    // the user pressed "Corrigir", false when the box was closed.
    virtual bool ShowReport(const std::string& report, bool offerFix) = 0;
    // Runs `argv` (argv[0] the program's path) and waits for it while the window's events
    // run; its exit status, or nullopt when it could not be started or did not exit normally.
    virtual std::optional<int> Run(const std::vector<std::string>& argv) = 0;
};

}  // namespace orvel
