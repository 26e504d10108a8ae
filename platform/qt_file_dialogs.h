#pragma once
// The real file dialogs: modal QFileDialogs without an owner window, like the message boxes.
// Each opens in the folder last chosen, so a fleet's file is found again at once.
#include <QString>

#include "platform/file_dialogs.h"

class QFileDialog;

namespace orvel {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> SaveFileName(const std::string& caption, const std::string& filter,
                                            const std::string& defaultSuffix,
                                            const std::string& suggestedName) override;
    std::optional<std::string> AppendFileName(const std::string& caption, const std::string& filter,
                                              const std::string& defaultSuffix,
                                              const std::string& suggestedName) override;
    std::optional<std::string> OpenFileName(const std::string& caption, const std::string& filter) override;

private:
    QString StartFolder() const;
    std::optional<std::string> Run(QFileDialog& dialog);
    QString folder_;  // empty: the home folder
};

}  // namespace orvel
