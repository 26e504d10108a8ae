// Qt's own texts (the buttons of the tool's message boxes) in the language of the system's
// locale; the locale is chosen here, so the test needs no locale installed on the machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "platform/real_platform.h"

namespace orvel {
namespace {

class QtTranslations : public ::testing::Test {
protected:
    void TearDown() override { Uninstall(); }
    void Install(const char* locale) {
        Uninstall();
        translator = InstallQtTranslations(QLocale(QString::fromLatin1(locale)));
    }
    void Uninstall() {
        if (!translator) return;
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    QTranslator* translator = nullptr;
};

TEST_F(QtTranslations, BoxButtonsSpeakTheLanguageOfTheLocaleAndEnglishWhereQtHasNone) {
    struct Case {
        const char* locale;
        bool translated;
        const char* yes;
        const char* no;
    } cases[] = {
        {"pt_BR", true, "&Sim", "&Não"},
        {"de_DE", true, "&Ja", "&Nein"},
        {"fr_FR", true, "&Oui", "&Non"},
        {"en_US", false, "&Yes", "&No"},  // Qt's own texts
        {"sw_KE", false, "&Yes", "&No"},  // Qt has no Swahili
        {"C", false, "&Yes", "&No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Install(c.locale);
        EXPECT_EQ(translator != nullptr, c.translated);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8(c.no));
    }
}

// Runs `inspect` on the modal box that `show` opens, once it is up; a box still open 5 s
// later is rejected, so a failing test cannot hang.
template <typename Show, typename Inspect>
auto WithModalBox(Show show, Inspect inspect) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        inspect(box);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    });
    guard.start(5000);
    return show();
}

TEST_F(QtTranslations, UnderBrazilianPortugueseTheUpdateQuestionAnswersToAltS) {
    Install("pt_BR");
    ASSERT_NE(translator, nullptr);
    QtMessageBoxes boxes;
    QString yes, no;
    const int answer = WithModalBox(
        [&] {
            return boxes.Show("Há uma nova versão do aplicativo OrvelTool disponível\r\ngostaria de fazer o download agora?",
                              "Atualização OrvelTool", MB_YESNO | MB_ICONASTERISK);
        },
        [&](QMessageBox* box) {
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            QTest::keyClick(box, Qt::Key_S, Qt::AltModifier);
        });
    EXPECT_EQ(yes, "&Sim");
    EXPECT_EQ(no, "&Não");
    EXPECT_EQ(answer, IDYES);

    // The error boxes' single button.
    QString ok;
    WithModalBox([&] { return boxes.Show("ERRO #0x01", "Erro", MB_OK | MB_ICONHAND); },
                 [&](QMessageBox* box) {
                     ok = box->button(QMessageBox::Ok)->text();
                     QTest::keyClick(box, Qt::Key_Return);
                 });
    EXPECT_EQ(ok, "OK");
}

}  // namespace
}  // namespace orvel
