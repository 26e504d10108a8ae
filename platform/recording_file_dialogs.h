#pragma once
// Test double of the file dialogs: records each request and answers with `answer`
// (nullopt stands for a cancelled dialog).
#include <functional>
#include <vector>

#include "platform/file_dialogs.h"

namespace orvel {

class RecordingFileDialogs : public FileDialogs {
public:
    struct Asked {
        bool save;
        std::string caption;
        std::string filter;
        std::string defaultSuffix;
        std::string suggestedName;
    };
    std::vector<Asked> asked;
    std::optional<std::string> answer;
    // Called while each dialog is "open", before it answers (what happens meanwhile).
    std::function<void()> onAsk;

    std::optional<std::string> SaveFileName(const std::string& caption, const std::string& filter,
                                            const std::string& defaultSuffix,
                                            const std::string& suggestedName) override {
        asked.push_back({true, caption, filter, defaultSuffix, suggestedName});
        if (onAsk) onAsk();
        return answer;
    }
    std::optional<std::string> OpenFileName(const std::string& caption, const std::string& filter) override {
        asked.push_back({false, caption, filter, {}, {}});
        if (onAsk) onAsk();
        return answer;
    }
};

}  // namespace orvel
