#include "app/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include <QLibraryInfo>
#include <QMessageBox>

#include "app/app_icon.h"

namespace orvel {

std::string ExceptionMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

void ShowException(std::exception_ptr error) {
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle),
                          QString::fromStdString(ExceptionMessage(error)));
}

void SetUpApplication() {
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // The installed desktop entry (orveltool.desktop): lets the desktop match the window to
    // it. Message boxes without a parent carry the tool's icon too.
    QGuiApplication::setDesktopFileName("orveltool");
    QApplication::setWindowIcon(ApplicationIcon());
    QApplication::setStyle("Fusion");
    InstallQtTranslations(QLocale::system());
}

QTranslator* InstallQtTranslations(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase holds the texts of QMessageBox, QProgressDialog and the other widgets.
    if (translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

namespace {

// The handler may only write a byte; the window is closed from the event loop.
int terminationPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal that closed the window, for the exit status; 0 while none has.
int closingSignal = 0;

void OnTerminationSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
    // The next one is not caught: a program that does not close can still be ended.
    for (int sig : kTerminationSignals) ::signal(sig, SIG_DFL);
    errno = saved;
}

}  // namespace

int ClosingSignal() { return closingSignal; }

void CloseOnTerminationSignals(QWidget& window) {
    if (terminationPipe[0] >= 0 || ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char buffer[16];
        ssize_t n;
        while ((n = ::read(terminationPipe[0], buffer, sizeof buffer)) > 0)
            if (closingSignal == 0) closingSignal = buffer[0];
        window.close();
        QCoreApplication::quit();  // a modal box or dialog open ends too
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kTerminationSignals) ::sigaction(sig, &action, nullptr);
}

OrvelApplication::OrvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

}  // namespace orvel
