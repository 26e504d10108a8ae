#pragma once
// The unit history's two small dialogs: picking one of a unit's backups, and taking chosen
// values from a comparison. The real side is a modal QDialog each; tests answer with what
// they set and record what was asked.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// One backup as the list shows it: when it was kept (local time), its main values and the
// fields in which it differs from the newest. An invalid image (a blank or spoilt one read
// from a unit) is listed too, but cannot be chosen.
struct BackupRow {
    std::string time;
    std::string ping, vmx, rpx;
    std::string differences;  // "PING, VMX, OPT_BGL", "nenhuma", "(a mais recente)", "inválida"
    bool valid = true;
};

// One field in which the editor and the other configuration differ.
struct DifferenceRow {
    std::string field;
    std::string editorValue;
    std::string otherValue;
    bool applicable;  // false: the editor cannot show the other value, so it has no box to tick
};

class HistoryDialogs {
public:
    virtual ~HistoryDialogs() = default;
    // Lists `rows` (newest first) and returns the index of the valid one chosen with the
    // button `okText` ("Abrir no editor", "Comparar"); nullopt when the user cancels.
    virtual std::optional<size_t> ChooseBackup(const std::string& caption, const std::string& okText,
                                               const std::vector<BackupRow>& rows) = 0;
    // Shows the differences with a box each; returns the indices ticked when the user
    // presses "Aplicar selecionados", nullopt when the dialog is closed otherwise.
    // `otherName` heads the column of the other configuration's values.
    virtual std::optional<std::vector<size_t>> ChooseDifferences(const std::string& caption,
                                                                 const std::string& otherName,
                                                                 const std::vector<DifferenceRow>& rows) = 0;
};

}  // namespace orvel
