#pragma once
// Test double of the history dialogs: records each request and answers with what the test
// set (nullopt stands for a cancelled dialog). `whileOpen` runs inside each call, as events
// would while a modal dialog is up.
#include <functional>

#include "platform/history_dialogs.h"

namespace orvel {

class RecordingHistoryDialogs : public HistoryDialogs {
public:
    struct BackupsAsked {
        std::string caption;
        std::string okText;
        std::vector<BackupRow> rows;
    };
    struct DifferencesAsked {
        std::string caption;
        std::string otherName;
        std::vector<DifferenceRow> rows;
    };
    std::vector<BackupsAsked> backupsAsked;
    std::vector<DifferencesAsked> differencesAsked;
    std::optional<size_t> backupAnswer;
    std::optional<std::vector<size_t>> differencesAnswer;
    std::function<void()> whileOpen;

    std::optional<size_t> ChooseBackup(const std::string& caption, const std::string& okText,
                                       const std::vector<BackupRow>& rows) override {
        backupsAsked.push_back({caption, okText, rows});
        if (whileOpen) whileOpen();
        return backupAnswer;
    }
    std::optional<std::vector<size_t>> ChooseDifferences(const std::string& caption, const std::string& otherName,
                                                         const std::vector<DifferenceRow>& rows) override {
        differencesAsked.push_back({caption, otherName, rows});
        if (whileOpen) whileOpen();
        return differencesAnswer;
    }
};

}  // namespace orvel
