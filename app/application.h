#pragma once
// The application object: its title and look, and the standard exception display that
// keeps the event loop running when a handler throws.
#include <QApplication>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <string>

namespace orvel {

constexpr const char* kApplicationTitle = "Orvel Tool";

// The message an exception shows: what() of a std::exception, empty for anything else.
std::string ExceptionMessage(std::exception_ptr error);

// Shows an exception that escaped a handler in a modal error box titled with the
// application title.
void ShowException(std::exception_ptr error);

// Sets the application title and the Fusion style, so the window looks the same on every
// desktop, and loads Qt's own translations for the system's language. The title is not
// made a display name, which X11 would append to the caption.
void SetUpApplication();

// Loads Qt's own texts (the buttons of message boxes and dialogs) in the language of
// `locale` from Qt's translations folder and installs them in the application, which owns
// them. Returns the installed translator, or null where there is none to load (English,
// or a language Qt has no translation for): Qt's texts stay English. The tool's own texts
// are Portuguese either way.
QTranslator* InstallQtTranslations(const QLocale& locale);

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in the terminal that started it) close
// `window` and end the event loops as its close button would, so a job under way still gets
// its service-record line and the port is let go. A second such signal ends the program at
// once, as it would have before.
void CloseOnTerminationSignals(QWidget& window);
// The signal that closed the window that way, or 0. The program then ends with status
// 128 + signal, as a shell reports a program the signal ended.
int ClosingSignal();

class OrvelApplication : public QApplication {
public:
    OrvelApplication(int& argc, char** argv);
    // Delivers events; an exception escaping a handler is shown and the loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvel
