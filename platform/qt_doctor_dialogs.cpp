/*
 * Shows the doctor's report in a modal dialog and runs one command as a child process.
 * ReportDialog only builds the dialog; ShowReport runs it and returns true only when it ended with
 * kFixResult, which only "Corrigir" sets. Run starts argv[0] with the remaining arguments and
 * forwards the child's output to this process's own. It waits in a local event loop and gives the
 * exit code, or nullopt when the command could not start or did not exit normally.
 */
#include "platform/qt_doctor_dialogs.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {
constexpr int kDialogWidthPx = 860;   // a report line with its device and mode, unbroken
constexpr int kDialogHeightPx = 460;
// Distinct from QDialog::Accepted and Rejected, so closing the box any other way is never taken
// for a fix.
constexpr int kFixResult = 2;         // the dialog's result when "Corrigir" was pressed
}  // namespace

std::unique_ptr<QDialog> QtDoctorDialogs::ReportDialog(const std::string& report, bool offerFix) {
    auto dialog = std::make_unique<QDialog>();  // no parent: no owner window, as the boxes
    dialog->setWindowTitle(QStringLiteral("Diagnóstico"));
    dialog->resize(kDialogWidthPx, kDialogHeightPx);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* text = new QPlainTextEdit(QString::fromStdString(report), dialog.get());
    text->setObjectName("report");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog.get());
    if (offerFix) {
        QPushButton* fix = buttons->addButton(QStringLiteral("Corrigir"), QDialogButtonBox::ActionRole);
        fix->setObjectName("fix");
        fix->setToolTip(QStringLiteral("Faz, como administrador (pkexec), as correções que pedem root, depois de "
                                       "dizer exatamente quais são."));
        QObject::connect(fix, &QPushButton::clicked, dialog.get(), [d = dialog.get()] { d->done(kFixResult); });
    }
    QPushButton* close = buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName("close");
    close->setDefault(true);
    // "Fechar" has the reject role, so it ends exec() with Rejected, as Escape or closing the
    // window does.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

bool QtDoctorDialogs::ShowReport(const std::string& report, bool offerFix) {
    const auto dialog = ReportDialog(report, offerFix);
    return dialog->exec() == kFixResult;
}

std::optional<int> QtDoctorDialogs::Run(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    QProcess process;
    QStringList arguments;
    // argv[0] is the program and is passed separately to start(); only the rest become arguments.
    for (size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // pkexec asks for the password in a window of its own: the tool's window keeps painting.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // An error such as a crash can arrive while the process still runs, or before finished. The
    // loop quits here only on a failed start or a stopped process; finished covers the rest.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart || process.state() == QProcess::NotRunning) loop.quit();
    });
    process.start(QString::fromStdString(argv[0]), arguments);
    // -1 waits with no time limit. A failed start returns before the loop, which would otherwise
    // wait for a finish that never comes.
    if (!process.waitForStarted(-1)) return std::nullopt;
    // A process that has already stopped needs no waiting. While it runs, user input to this
    // tool's windows is held back, but they still repaint.
    if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
}

}  // namespace orvel
