#pragma once
// The real history dialogs: small modal QDialogs without an owner window, like the message
// boxes. Each is built by a function of its own so tests can look at it and press its
// buttons without running it.
#include <QDialog>
#include <memory>

#include "platform/history_dialogs.h"

class QTableWidget;

namespace orvel {

class QtHistoryDialogs : public HistoryDialogs {
public:
    std::optional<size_t> ChooseBackup(const std::string& caption, const std::string& okText,
                                       const std::vector<BackupRow>& rows) override;
    std::optional<std::vector<size_t>> ChooseDifferences(const std::string& caption, const std::string& otherName,
                                                         const std::vector<DifferenceRow>& rows) override;

    // The dialogs as ChooseBackup and ChooseDifferences run them; the table is the child
    // named "rows", the buttons "ok" and "cancel".
    static std::unique_ptr<QDialog> BackupDialog(const std::string& caption, const std::string& okText,
                                                 const std::vector<BackupRow>& rows);
    static std::unique_ptr<QDialog> DifferencesDialog(const std::string& caption, const std::string& otherName,
                                                      const std::vector<DifferenceRow>& rows);
    // What a dialog built above answers once it has ended with `result`.
    static std::optional<size_t> ChosenBackup(const QDialog& dialog, int result);
    static std::optional<std::vector<size_t>> TickedDifferences(const QDialog& dialog, int result);
};

}  // namespace orvel
