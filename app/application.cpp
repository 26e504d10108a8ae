#include "app/application.h"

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
