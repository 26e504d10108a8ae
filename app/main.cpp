/*
 * Entry point that picks one of three runs from the command line: the windowless per-unit mode, a
 * one-shot tool command, or the windowed application. For the window, each platform service
 * (serial port, message boxes, clock, browser, shell, file, history and doctor dialogs) is built
 * on the stack and handed to the form as one Platform bundle. The browser is then wired back to
 * the form so it can log and run commands.
 */
#include "app/Unit1.h"
#include "app/application.h"
#include "doctor/doctor_command.h"
#include "headless/headless_main.h"
#include "headless/headless_options.h"
#include "platform/qt_doctor_dialogs.h"
#include "platform/qt_file_dialogs.h"
#include "platform/qt_history_dialogs.h"
#include "platform/qt_serial_port.h"
#include "platform/qt_web_browser.h"
#include "platform/real_platform.h"

int main(int argc, char* argv[]) {
    // The production station's per-unit child: no window, no display needed.
    if (orvel::WantsHeadless(argc, argv)) return orvel::RunHeadless(argc, argv);
    // --doctor, --support-bundle and --help: a report or a file, no window either.
    if (orvel::WantsToolCommand(argc, argv)) return orvel::RunToolCommand(argc, argv);
    orvel::OrvelApplication app(argc, argv);
    try {
        orvel::SetUpApplication();
        orvel::QtSerialPort port;
        orvel::QtMessageBoxes boxes;
        orvel::SystemClock clock;
        orvel::DesktopShell shell;
        orvel::QtWebBrowser web(boxes);
        orvel::QtFileDialogs files;
        orvel::QtHistoryDialogs history;
        orvel::QtDoctorDialogs doctor;
        orvel::TForm1 form(orvel::Platform{port, boxes, clock, web, shell,
                                           QCoreApplication::applicationFilePath().toStdString(), &files,
                                           &history, &doctor});
        // The browser was given to the form before the form existed, so its host callbacks, which
        // capture the form, can only be set here.
        web.SetHost({[&form](const std::string& line) { form.AppendLog(line); },
                     [&form](std::function<void()> command) { form.RunAtTopLevel(std::move(command)); }});
        form.show();
        orvel::CloseOnTerminationSignals(form);
        const int status = app.exec();
        // A close caused by a termination signal exits with 128 plus the signal number (SIGTERM,
        // 15, gives 143); otherwise the event loop's status is returned.
        return orvel::ClosingSignal() != 0 ? 128 + orvel::ClosingSignal() : status;
    } catch (...) {
        // Any exception thrown during setup or by the event loop is shown to the user, and the
        // process exits with 1.
        orvel::ShowException(std::current_exception());
        return 1;
    }
}
