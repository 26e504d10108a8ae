/*
 * Runs the save, append and open dialogs through one Run helper. Run remembers the folder of the
 * last chosen file in folder_, and each later dialog of this object starts there. Before any
 * choice, a dialog starts in the home folder. The append dialog differs from the save dialog only
 * in not asking for confirmation when an existing file is chosen.
 */
#include "platform/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace orvel {

QString QtFileDialogs::StartFolder() const { return folder_.isEmpty() ? QDir::homePath() : folder_; }

std::optional<std::string> QtFileDialogs::Run(QFileDialog& dialog) {
    // Cancelling, or accepting with no file, leaves the remembered folder unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The chosen file's folder, e.g. /home/u/frotas for /home/u/frotas/lista.csv, whether or not
    // that file exists yet.
    folder_ = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

std::optional<std::string> QtFileDialogs::SaveFileName(const std::string& caption, const std::string& filter,
                                                       const std::string& defaultSuffix,
                                                       const std::string& suggestedName) {
    QFileDialog dialog(nullptr, QString::fromStdString(caption), StartFolder(), QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // QFileDialog adds this suffix only when the typed name has none of its own.
    dialog.setDefaultSuffix(QString::fromStdString(defaultSuffix));
    dialog.selectFile(QString::fromStdString(suggestedName));
    return Run(dialog);  // the dialog itself asks before replacing an existing file
}

std::optional<std::string> QtFileDialogs::AppendFileName(const std::string& caption, const std::string& filter,
                                                         const std::string& defaultSuffix,
                                                         const std::string& suggestedName) {
    QFileDialog dialog(nullptr, QString::fromStdString(caption), StartFolder(), QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Without this option the dialog would ask before an existing file is chosen; the append
    // command accepts one as it is.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString::fromStdString(defaultSuffix));
    dialog.selectFile(QString::fromStdString(suggestedName));
    return Run(dialog);
}

std::optional<std::string> QtFileDialogs::OpenFileName(const std::string& caption, const std::string& filter) {
    QFileDialog dialog(nullptr, QString::fromStdString(caption), StartFolder(), QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog);
}

}  // namespace orvel
