/*
 * Checks the main window (TForm1) and the application set-up through GoogleTest fixtures. The
 * FormTest-based suites look at the window right after construction: list contents, timers,
 * cleared boxes and log behaviour. OldExecutables builds each window itself inside a per-test
 * scratch folder, so it can check which leftover executables the constructor deletes. Before each
 * test, files are laid out there and the fake platform's executable path is set, and only then is
 * the form constructed. The language test re-runs this same binary as a child process with a
 * Brazilian locale, because the locale can only be chosen before Qt starts.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/application.h"
#include "form_fixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

// Returns the item texts in index order, so whole lists can be compared with one EXPECT_EQ.
std::vector<std::string> Items(const DropDownList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
    return out;
}

// ------------------------------------------------------------------ start-up state

class StartUp : public FormTest {
protected:
    // Returning false to the fixture hook keeps these tests at the just-constructed state; the
    // timer test below depends on Timer5 still running.
    bool SettlesStartUp() const override { return false; }
};

TEST_F(StartUp, CaptionShowsTheToolVersion) {
    EXPECT_EQ(form->windowTitle().toStdString(), "OrvelTool v2.43.A");
}

TEST_F(StartUp, ListsHoldTheTableValuesInOrderWithNothingSelected) {
    // Order matters: vectors compare element by element, so a sorted or reordered list fails too.
    EXPECT_EQ(Items(form->CB_PING),
              (std::vector<std::string>{"5", "10", "15", "30", "45", "60", "90", "120", "180", "300"}));
    const std::vector<std::string> rates = {"9600", "19200", "57600", "115200"};
    EXPECT_EQ(Items(form->CB_A232), rates);
    EXPECT_EQ(Items(form->CB_B232), rates);
    // An ItemIndex of -1 means no entry is selected, even though each list is filled.
    for (const DropDownList* list : {form->CB_PING, form->CB_A232, form->CB_B232})
        EXPECT_EQ(list->ItemIndex(), -1) << list->objectName().toStdString();
}

TEST_F(StartUp, SetsTheLinkRateAndShowsTheClosedPortGlyph) {
    EXPECT_EQ(fake.port.baud, 3686400);
    // QPixmap has no equality operator, so both sides become QImage and are compared pixel by
    // pixel at the same 51x51 size.
    EXPECT_EQ(form->ButtonVCP->icon().pixmap(51, 51).toImage(), form->ImageList1[1].toImage());
    EXPECT_FALSE(form->ButtonVCP->Down());
}

TEST_F(StartUp, StartsTheUpdateCheckAndTheTidyUpOnly) {
    // Timer4 ticks once a second and Timer5 fires after 10 ms; the other three timers must stay
    // off until something starts them.
    EXPECT_TRUE(form->Timer4->isActive());
    EXPECT_EQ(form->Timer4->interval(), 1000);
    EXPECT_TRUE(form->Timer5->isActive());
    EXPECT_EQ(form->Timer5->interval(), 10);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_FALSE(form->Timer3->isActive());
}

TEST_F(StartUp, LeavesMessageLogAndIdentifierListEmpty) {
    EXPECT_TRUE(form->L_Msg->text().isEmpty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(form->LogIdList->document()->isEmpty());
    EXPECT_TRUE(form->L_IdList->text().isEmpty());
    // Only the set button starts disabled; the remove button is usable from the start.
    EXPECT_FALSE(form->B_SetConfig->isEnabled());
    EXPECT_TRUE(form->B_RemConfig->isEnabled());
}

// ------------------------------------------------------------------ one-shot tidy-up

TEST_F(StartUp, TidyUpEmptiesTheSixteenBoxesAndLiftsTheirArrowsOnce) {
    // Sixteen edit boxes and sixteen arrows; the two lists pair up by position only for the offset
    // check, not by name.
    const std::vector<QLineEdit*> boxes = {
        form->ED_ACP, form->ED_ACN, form->ED_VMX, form->ED_TVMX, form->ED_VCH, form->ED_TVCH,
        form->ED_RPX, form->ED_TRPX, form->ED_VBGL, form->ED_TBGL, form->ED_RBGL, form->ED_TOSC,
        form->ED_XOSC, form->ED_VEBK, form->ED_TEBK, form->ED_REBK};
    const std::vector<UpDown*> arrows = {
        form->UD_VMX, form->UD_TVMX, form->UD_VCH, form->UD_TVCH, form->UD_RPX, form->UD_TRPX,
        form->UD_ACP, form->UD_ACN, form->UD_VBGL, form->UD_TBGL, form->UD_RBGL, form->UD_TOSC,
        form->UD_XOSC, form->UD_VEBK, form->UD_REBK, form->UD_TEBK};
    // Record each arrow's starting top so the later check can require an exact shift.
    std::vector<int> tops;
    for (UpDown* u : arrows) tops.push_back(u->y());
    // The boxes must hold text beforehand, otherwise finding them empty afterwards would prove
    // nothing.
    for (QLineEdit* e : boxes) ASSERT_FALSE(e->text().isEmpty()) << e->objectName().toStdString();

    // Calls the timer slot directly rather than waiting for Timer5 to fire.
    form->Timer5Timer();

    // The slot stops its own timer, so the tidy-up cannot run a second time and shift the arrows
    // again.
    EXPECT_FALSE(form->Timer5->isActive());
    for (QLineEdit* e : boxes) EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    // Each arrow sits exactly 3 pixels higher, e.g. a top of 40 becomes 37.
    for (size_t i = 0; i < arrows.size(); ++i)
        EXPECT_EQ(arrows[i]->y(), tops[i] - 3) << arrows[i]->objectName().toStdString();
    // The arrows keep their start positions although their boxes are empty.
    EXPECT_EQ(form->UD_VMX->Position(), 120);
    // Emptying the boxes does not reset the arrow positions.
    EXPECT_EQ(form->UD_RPX->Position(), 4500);
}

// ------------------------------------------------------------------ old executables

// A window started from a scratch folder, with files laid out before the start-up runs.
class OldExecutables : public ::testing::Test {
protected:
    void SetUp() override {
        // Adding the random seed and test name gives each test its own folder, so tests and
        // repeated runs do not share files.
        dir = fs::temp_directory_path() /
              ("orvel-startup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left behind by an earlier run that stopped before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The form is destroyed before its folder is removed.
        form.reset();
        fs::remove_all(dir);
    }
    // Writes one byte, which is enough for the file to exist.
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    // The path must be set before construction, because the start-up clean-up runs inside the
    // constructor.
    void Start(const fs::path& exe) {
        fake.exePath = exe.string();
        form = std::make_unique<TForm1>(fake.Get());
    }

    fs::path dir;
    FakePlatform fake;
    std::unique_ptr<TForm1> form;
};

// Only these four exact names are deleted; the kept names differ by version, letter case, an extra
// suffix or the lack of an extension, so matching must be exact.
TEST_F(OldExecutables, TheFourOldReleasesGoAndEverythingElseStays) {
    const std::vector<std::string> old = {"OrvelTool v2.41.A.exe", "OrvelTool v2.42.A.exe", "OrvelTool v2.42.C.exe",
                                          "OrvelTool v2.42.B.exe"};
    const std::vector<std::string> kept = {"OrvelTool v2.43.A.exe", "OrvelTool v2.40.A.exe", "OrvelTool v2.42.D.exe",
                                           "orveltool v2.42.a.exe", "OrvelTool v2.42.A.exe.bak", "notes.txt",
                                           "OrvelTool"};
    for (const auto& n : old) Touch(dir / n);
    for (const auto& n : kept) Touch(dir / n);

    Start(dir / "OrvelTool");

    for (const auto& n : old) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

// The running file is spared even though its name is on the old list, while the other old file is
// still removed.
TEST_F(OldExecutables, TheRunningExecutableIsSparedEvenUnderAnOldName) {
    Touch(dir / "OrvelTool v2.42.A.exe");
    Touch(dir / "OrvelTool v2.42.B.exe");

    // Reached through a path with a dot segment: the comparison resolves it.
    Start(dir / "." / "OrvelTool v2.42.A.exe");

    EXPECT_TRUE(fs::exists(dir / "OrvelTool v2.42.A.exe"));
    EXPECT_FALSE(fs::exists(dir / "OrvelTool v2.42.B.exe"));
    // Sparing one file does not cut the start-up short.
    EXPECT_EQ(form->windowTitle().toStdString(), "OrvelTool v2.43.A");  // start-up went on
}

// Started through a symlink, the link's target counts as the running file and must survive.
TEST_F(OldExecutables, TheRunningExecutableIsSparedWhenStartedThroughALink) {
    Touch(dir / "OrvelTool v2.42.C.exe");
    fs::create_symlink(dir / "OrvelTool v2.42.C.exe", dir / "orvel");

    Start(dir / "orvel");
    EXPECT_TRUE(fs::exists(dir / "OrvelTool v2.42.C.exe"));
}

// A directory with an old file's name is neither removed nor treated as an error, and deletion of
// the real old files continues.
TEST_F(OldExecutables, AFolderBearingAnOldNameIsLeftAlone) {
    fs::create_directories(dir / "OrvelTool v2.41.A.exe");
    Touch(dir / "OrvelTool v2.42.A.exe");

    Start(dir / "OrvelTool");

    EXPECT_TRUE(fs::is_directory(dir / "OrvelTool v2.41.A.exe"));
    EXPECT_FALSE(fs::exists(dir / "OrvelTool v2.42.A.exe"));
}

// Adds 100-character segments until the folder path reaches at least 520 bytes.
TEST_F(OldExecutables, APathTooLongForTheBufferDeletesNothing) {
    // Cut to 500 bytes the path would name another folder; nothing may be deleted there.
    fs::path deep = dir;
    while (deep.string().size() < 520) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    Touch(deep / "OrvelTool v2.42.A.exe");

    Start(deep / "OrvelTool");

    EXPECT_TRUE(fs::exists(deep / "OrvelTool v2.42.A.exe"));
    // Skipping the deletion still lets the rest of the start-up finish.
    EXPECT_EQ(form->windowTitle().toStdString(), "OrvelTool v2.43.A");
}

TEST_F(OldExecutables, ExePathHoldsTheFolderOfTheExecutable) {
    Start(dir / "OrvelTool");
    const std::string path = form->WorkArea.ExePath;
    // rfind with a start position of 0 is a starts-with test: ExePath must begin with the folder
    // followed by a slash.
    EXPECT_EQ(path.rfind(dir.string() + "/", 0), 0u) << path;
}

// The executable's folder does not exist, yet construction finishes and the tidy-up timer is still
// armed.
TEST_F(OldExecutables, AFolderThatCannotBeReadIsNoObstacle) {
    Start(dir / "missing" / "OrvelTool");
    EXPECT_EQ(form->windowTitle().toStdString(), "OrvelTool v2.43.A");
    EXPECT_TRUE(form->Timer5->isActive());
}

// ------------------------------------------------------------------ the log

class MainLog : public FormTest {
protected:
    bool SettlesStartUp() const override { return false; }
    // Colour of each line of the log.
    std::vector<QColor> LineColors() const {
        std::vector<QColor> out;
        for (QTextBlock b = form->Log->document()->begin(); b.isValid(); b = b.next()) {
            // An empty line has no text fragment, so its colour comes from the block's own
            // character format.
            const QTextCharFormat f = b.begin() != b.end() ? b.begin().fragment().charFormat() : b.charFormat();
            out.push_back(f.foreground().color());
        }
        return out;
    }
};

TEST_F(MainLog, LinesAreAddedInOrder) {
    // Portuguese texts with accents check that non-ASCII characters survive the conversion.
    form->AppendLog("Conectado.");
    form->AppendLog("Versão: 2.43");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Conectado.", "Versão: 2.43"}));
}

TEST_F(MainLog, AnEmptyTextAddsAnEmptyLine) {
    form->AppendLog("");
    form->AppendLog("depois");
    form->AppendLog("");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"", "depois", ""}));
}

TEST_F(MainLog, CarriageReturnLineFeedStartsAFurtherLine) {
    // A CRLF inside one call splits into two log lines, with no empty line and no stray carriage
    // return.
    form->AppendLog("Versão: 2.43\r\nId: 00000001 00000002 00000003");
    form->AppendLog("fim");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Versão: 2.43", "Id: 00000001 00000002 00000003", "fim"}));
}

TEST_F(MainLog, RedStaysRedForEveryLaterLine) {
    form->AppendLog("antes");
    form->SetLogRed();
    form->AppendLog("Configuração inválida!");
    form->AppendLog("Iniciando atualização...");
    form->AppendLog("");
    const std::vector<QColor> colors = LineColors();
    ASSERT_EQ(colors.size(), 4u);
    EXPECT_EQ(colors[0], QColor(0, 0, 0));
    for (size_t i = 1; i < colors.size(); ++i) EXPECT_EQ(colors[i], QColor(255, 0, 0)) << "line " << i;
}

TEST_F(MainLog, AfterClearingTheNextLineIsTheFirstAndKeepsTheColour) {
    form->AppendLog("velha");
    form->SetLogRed();
    // Clearing the widget does not reset the red set earlier.
    form->Log->clear();
    form->AppendLog("nova");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"nova"}));
    EXPECT_EQ(LineColors().at(0), QColor(255, 0, 0));
}

TEST_F(MainLog, AFullLogKeepsItsLastLineInView) {
    form->show();
    // Sixty lines are more than the shown window holds, so the view has to scroll.
    for (int i = 0; i < 60; ++i) form->AppendLog("linha " + std::to_string(i));
    // Layout and scrolling happen in the event loop, so pending events are handled before the
    // check.
    QApplication::processEvents();
    EXPECT_GT(form->Log->verticalScrollBar()->value(), 0);
    QTextCursor end(form->Log->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(form->Log->viewport()->rect().contains(form->Log->cursorRect(end)));
    // QTextDocument counts a trailing paragraph separator, so characterCount() - 1 is the last
    // cursor position.
    EXPECT_EQ(form->Log->textCursor().position(), form->Log->document()->characterCount() - 1);
}

TEST_F(MainLog, AChangeOfTheIdentifierListAlsoBringsTheMainLogToItsEnd) {
    for (int i = 0; i < 30; ++i) form->AppendLog("linha " + std::to_string(i));
    // Moving the cursor to the start first shows that LogUnitId itself moves it back to the end.
    QTextCursor start = form->Log->textCursor();
    start.movePosition(QTextCursor::Start);
    form->Log->setTextCursor(start);

    // Only these fields are set; the values just need to form a valid unit to list.
    DeviceInfo unit;
    unit.HardwareType = 4;
    unit.FirmwareMajor = 2;
    unit.FirmwareMinor = 43;
    unit.UnitId[0] = 1;
    form->LogUnitId(unit);

    EXPECT_EQ(form->Log->textCursor().position(), form->Log->document()->characterCount() - 1);
}

// ------------------------------------------------------------------ application

TEST(Application, ExceptionsShowTheirMessageAndOthersAnEmptyOne) {
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::runtime_error("porta perdida"))), "porta perdida");
    // A thrown value that is not a std::exception, such as the int 42, gives an empty message, and
    // so does a null exception_ptr.
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), "");
    EXPECT_EQ(ExceptionMessage(nullptr), "");
}

TEST(Application, SetUpGivesTheTitleAndFusionAndLeavesTheCaptionAlone) {
    SetUpApplication();
    EXPECT_EQ(QApplication::applicationName().toStdString(), "Orvel Tool");
    // Lower-cased before comparing, so the check does not depend on how the style spells its name.
    EXPECT_EQ(QApplication::style()->name().toLower().toStdString(), "fusion");
    FakePlatform fake;
    TForm1 form(fake.Get());
    // SetUpApplication sets the application name, but the window caption stays the version string.
    EXPECT_EQ(form.windowTitle().toStdString(), "OrvelTool v2.43.A");
}

// The child half of the next test: run in a process whose system locale is pt_BR.
TEST(Application, DISABLED_SetUpSpeaksTheSystemsLanguage) {
    SetUpApplication();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // "&Sim" is Qt's Portuguese text for Yes, with an ampersand marking the keyboard shortcut.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), "&Sim");
}

// Qt reads the system locale once per process, so the set-up runs in a child with a
// Brazilian environment.
TEST(Application, SetUpGivesQtsOwnTextsInTheSystemsLanguage) {
    // On Linux, /proc/self/exe resolves to this test binary, so the child runs the same tests.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Leaks, if any, are the whole program's business, not this child's.
    const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" LC_ALL=pt_BR.UTF-8 LANGUAGE=pt_BR"
                                " LANG=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen '" + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=Application.DISABLED_SetUpSpeaksTheSystemsLanguage >/dev/null 2>&1";
    // std::system returns 0 only when the child's filtered test passes; its output is thrown away,
    // so a failure shows up only as this mismatch and the printed command.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace orvel::testing
