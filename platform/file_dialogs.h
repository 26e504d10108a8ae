#pragma once
// File dialogs for opening and saving files the user chooses. The real side is a modal
// QFileDialog; tests answer with a path they set and record what was asked.
#include <optional>
#include <string>

namespace orvel {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Asks where to save. `filter` is a dialog filter ("Texto (*.txt)"); a name typed
    // without extension gets `defaultSuffix`; `suggestedName` is proposed in the name box.
    // The answer is a path (UTF-8), or nullopt when the user cancels.
    virtual std::optional<std::string> SaveFileName(const std::string& caption, const std::string& filter,
                                                    const std::string& defaultSuffix,
                                                    const std::string& suggestedName) = 0;
    // Asks for a file that will be appended to (a record): as SaveFileName, except that an
    // existing file is taken without asking whether to replace it, since nothing is replaced.
    virtual std::optional<std::string> AppendFileName(const std::string& caption, const std::string& filter,
                                                      const std::string& defaultSuffix,
                                                      const std::string& suggestedName) {
        return SaveFileName(caption, filter, defaultSuffix, suggestedName);
    }
    // Asks for an existing file to open; nullopt when the user cancels.
    virtual std::optional<std::string> OpenFileName(const std::string& caption, const std::string& filter) = 0;
};

}  // namespace orvel
