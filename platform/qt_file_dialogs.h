#pragma once
// The real file dialogs: modal QFileDialogs without an owner window, like the message boxes.
#include "platform/file_dialogs.h"

namespace orvel {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> SaveFileName(const std::string& caption, const std::string& filter,
                                            const std::string& defaultSuffix,
                                            const std::string& suggestedName) override;
    std::optional<std::string> OpenFileName(const std::string& caption, const std::string& filter) override;
};

}  // namespace orvel
