#pragma once
// The doctor's box as a modal QDialog (the report in a fixed-width, read-only text, with
// "Corrigir" and "Fechar"), and commands run through QProcess.
#include <QDialog>
#include <memory>

#include "platform/doctor_dialogs.h"

namespace orvel {

class QtDoctorDialogs : public DoctorDialogs {
public:
    bool ShowReport(const std::string& report, bool offerFix) override;
    std::optional<int> Run(const std::vector<std::string>& argv) override;

    // The box ShowReport() runs, for a test to look at; "fix" and "close" are its buttons.
    static std::unique_ptr<QDialog> ReportDialog(const std::string& report, bool offerFix);
};

}  // namespace orvel
