/*
 * Tests for the form's unit-identifier list, its keyboard code capture and its width toggle.
 * DeviceInfo records go in through LogUnitId, which fills LogIdList, the count label L_IdList and
 * the USB box Edit1 for listed units only. Key strokes go through FormKeyDown, or through real
 * QKeyEvents in the KeyEvents fixture, into WorkArea.ScannedCode; CapturePos tracks the fill, and
 * a complete 24-character code is published to Edit2. The Label0 mark compares Edit1 with Edit2.
 * VirtualKeyCode, which turns Qt keys into Windows virtual-key codes, is checked on its own at the
 * end.
 */
#include <QApplication>
#include <QKeyEvent>
#include <cctype>

#include "app/key_preview.h"
#include "form_fixture.h"

namespace orvel::testing {
namespace {

// The Windows virtual-key code for F12, passed to FormKeyDown as the key argument.
constexpr uint16_t kVkF12 = 0x7B;
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// The defaults, hardware 4 at firmware 2.43, are a listed combination according to the listing
// table below, so a bare Unit(a, b, c) always produces a line.
DeviceInfo Unit(uint32_t w0, uint32_t w1, uint32_t w2, uint8_t hardware = 4, uint8_t major = 2, uint8_t minor = 43) {
    DeviceInfo d;
    d.UnitId[0] = w0;
    d.UnitId[1] = w1;
    d.UnitId[2] = w2;
    d.HardwareType = hardware;
    d.FirmwareMajor = major;
    d.FirmwareMinor = minor;
    return d;
}

class IdLog : public FormTest {
protected:
    // This returns false; the zero-identifier test relies on its first unit being the first one
    // logged since start-up.
    bool SettlesStartUp() const override { return false; }
    std::vector<std::string> IdLines() const { return Lines(form->LogIdList); }
    QColor MarkColor() const { return form->Label0->palette().color(QPalette::WindowText); }
    std::string Mark() const { return form->Label0->text().toStdString(); }
    std::string Scanned() const { return form->Edit2->text().toStdString(); }

    // Key strokes as the handler receives them: one call per character, Shift for capitals.
    void Type(const std::string& text, bool ctrl = false) {
        for (char ch : text) {
            // The cast to unsigned char keeps toupper defined for any byte. Letter key codes equal
            // upper-case ASCII, so "a" is sent as 'A' with Shift false, and "A" as 'A' with Shift
            // true.
            const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            form->FormKeyDown(static_cast<uint16_t>(up), std::isupper(static_cast<unsigned char>(ch)) != 0, false, ctrl);
        }
    }
    // FormKeyDown takes its flags in the order Shift, Alt, Ctrl (see Type and the Ctrl test), so
    // this presses F12 with all three modifiers.
    void Chord() { form->FormKeyDown(kVkF12, true, true, true); }
};

// ------------------------------------------------------------------ identifier log

TEST_F(IdLog, AListedUnitAddsItsLineCountAndUsbBox) {
    // Each word prints as eight upper-case hex digits: the list joins them with spaces and Edit1
    // without. The mark shows a red X because Edit2 is still empty and differs from Edit1.
    form->LogUnitId(Unit(0x0012ABCD, 0xFFFFFFFF, 0x1));
    EXPECT_EQ(IdLines(), (std::vector<std::string>{"0012ABCD FFFFFFFF 00000001"}));
    EXPECT_EQ(form->L_IdList->text().toStdString(), "1");
    EXPECT_EQ(form->Edit1->text().toStdString(), "0012ABCDFFFFFFFF00000001");
    EXPECT_EQ(Mark(), "X");
    EXPECT_EQ(MarkColor(), kRed);

    // Hardware 41 is listed too, and the count label follows the number of lines.
    form->LogUnitId(Unit(2, 3, 4, 41));
    EXPECT_EQ(IdLines(), (std::vector<std::string>{"0012ABCD FFFFFFFF 00000001", "00000002 00000003 00000004"}));
    EXPECT_EQ(form->L_IdList->text().toStdString(), "2");
}

// Only hardware 4 or 41 at exactly 2.43 is listed. The neighbouring minors 42 and 44, major 3, and
// hardware 1, 2, 3 and 40 are not.
TEST_F(IdLog, OnlyCurrentHardwareAtFirmware243IsListed) {
    struct Case {
        uint8_t hardware, major, minor;
        bool listed;
    } cases[] = {
        {4, 2, 43, true}, {41, 2, 43, true}, {4, 2, 42, false}, {41, 2, 44, false}, {3, 2, 43, false},
        {1, 2, 43, false}, {2, 2, 43, false}, {4, 3, 43, false}, {40, 2, 43, false},
    };
    uint32_t word = 1;
    for (const Case& c : cases) {
        // Clearing before each case and giving each unit a fresh first word keeps duplicate
        // suppression from hiding a result.
        form->L_ClearClick();
        form->LogUnitId(Unit(word++, 0, 0, c.hardware, c.major, c.minor));
        EXPECT_EQ(IdLines().size(), c.listed ? 1u : 0u)
            << "hardware " << int(c.hardware) << " firmware " << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(form->LoggedIdCount, c.listed ? 1 : 0);
    }
}

TEST_F(IdLog, VersionByteTwoIsNotLookedAt) {
    DeviceInfo d = Unit(7, 8, 9);
    // VersionByte2 is 0xEE here, yet the unit is still listed.
    d.VersionByte2 = 0xEE;
    form->LogUnitId(d);
    EXPECT_EQ(IdLines().size(), 1u);
}

TEST_F(IdLog, TheSameUnitTwiceInARowIsListedOnceAndItsBoxIsNotRewritten) {
    form->LogUnitId(Unit(1, 2, 3));
    // Edit1 stays empty after the second identical unit, which shows the repeat is skipped
    // entirely, not only in the list.
    form->Label7Click();  // the operator empties "USB"
    form->LogUnitId(Unit(1, 2, 3));
    EXPECT_EQ(IdLines().size(), 1u);
    EXPECT_EQ(form->L_IdList->text().toStdString(), "1");
    EXPECT_TRUE(form->Edit1->text().isEmpty());
}

TEST_F(IdLog, AUnitMatchingOnlyInPartIsANewUnit) {
    // The comparison covers all three words. A change in the last word, and then in the first,
    // each counts as a new unit.
    form->LogUnitId(Unit(1, 2, 3));
    form->LogUnitId(Unit(1, 2, 4));
    form->LogUnitId(Unit(9, 2, 4));
    EXPECT_EQ(IdLines().size(), 3u);
}

TEST_F(IdLog, AfterClearingTheLastUnitIsListedAgainAsTheFirstLine) {
    form->LogUnitId(Unit(1, 2, 3));
    form->LogUnitId(Unit(4, 5, 6));
    // Edit2 is set here so the test can show that clearing leaves it alone.
    form->Edit2->setText("4");
    form->L_ClearClick();
    EXPECT_TRUE(IdLines().empty());
    EXPECT_TRUE(form->L_IdList->text().isEmpty());
    // The boxes and the mark stay as they were.
    EXPECT_EQ(form->Edit1->text().toStdString(), "000000040000000500000006");
    EXPECT_EQ(Scanned(), "4");
    EXPECT_EQ(Mark(), "X");

    form->LogUnitId(Unit(4, 5, 6));
    EXPECT_EQ(IdLines(), (std::vector<std::string>{"00000004 00000005 00000006"}));
    EXPECT_EQ(form->L_IdList->text().toStdString(), "1");
}

TEST_F(IdLog, AUnitWithTheIdentifierZeroIsListedOnceAndAgainAfterClearing) {
    const char* const kZeroLine = "00000000 00000000 00000000";
    // An all-zero identifier is still listed, a repeat of it is not, and after clearing it is
    // listed once more with LoggedIdCount back at 1.
    form->LogUnitId(Unit(0, 0, 0));  // the first unit since start-up
    EXPECT_EQ(IdLines(), (std::vector<std::string>{kZeroLine}));
    EXPECT_EQ(form->L_IdList->text().toStdString(), "1");
    EXPECT_EQ(form->Edit1->text().toStdString(), "000000000000000000000000");
    form->LogUnitId(Unit(0, 0, 0));
    EXPECT_EQ(IdLines().size(), 1u);

    form->L_ClearClick();
    form->LogUnitId(Unit(0, 0, 0));
    EXPECT_EQ(IdLines(), (std::vector<std::string>{kZeroLine}));
    EXPECT_EQ(form->LoggedIdCount, 1);
}

TEST_F(IdLog, TheIdentifierListFollowsItsNewestLine) {
    form->show();
    // Eighty lines overflow the visible area. processEvents lets the shown widget lay out and
    // scroll before the end cursor is checked against the viewport.
    for (uint32_t i = 1; i <= 80; ++i) form->LogUnitId(Unit(i, 0, 0));
    QApplication::processEvents();
    QTextCursor end(form->LogIdList->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(form->LogIdList->viewport()->rect().contains(form->LogIdList->cursorRect(end)));
}

// ------------------------------------------------------------------ code capture and match

TEST_F(IdLog, TwentyFourKeysMakeACodeAndTheTwentyFifthStartsTheNext) {
    // After 23 keys the capture holds 23 characters and Edit2 is untouched. The 24th key publishes
    // the code and resets CapturePos to 0, and the 25th goes to ScannedCode[0] while Edit2 keeps
    // the previous code.
    Type("0123456789ABCDEF0123456");
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_EQ(form->CapturePos, 23);
    Type("7");
    EXPECT_EQ(Scanned(), "0123456789ABCDEF01234567");
    EXPECT_EQ(form->CapturePos, 0);
    Type("F");
    EXPECT_EQ(form->CapturePos, 1);
    EXPECT_EQ(form->WorkArea.ScannedCode[0], 'F');
    EXPECT_EQ(Scanned(), "0123456789ABCDEF01234567");
}

TEST_F(IdLog, LowerCaseLettersArriveAsUpperCase) {
    // Four keys plus twenty zeros make exactly 24, so the code is published.
    Type("0a1b");
    Type("00000000000000000000");
    EXPECT_EQ(Scanned(), "0A1B00000000000000000000");
}

TEST_F(IdLog, CtrlKeepsADigitOutWhileShiftAndAltDoNot) {
    // A digit with Ctrl is not captured. Shift, Alt, or both still let it in.
    form->FormKeyDown('1', false, false, true);
    EXPECT_EQ(form->CapturePos, 0);
    form->FormKeyDown('1', true, false, false);
    form->FormKeyDown('2', false, true, false);
    form->FormKeyDown('3', true, true, false);
    EXPECT_EQ(form->CapturePos, 3);
    EXPECT_EQ(std::string(form->WorkArea.ScannedCode, 3), "123");
}

TEST_F(IdLog, OtherKeysLeaveTheCaptureAlone) {
    struct Case {
        const char* what;
        uint16_t key;
    } cases[] = {
        {"keypad 0", 0x60}, {"keypad 9", 0x69}, {"Enter", 0x0D}, {"Tab", 0x09}, {"G", 'G'},  {"Z", 'Z'},
        {"comma", 0xBC},    {"minus", 0xBD},    {"space", 0x20}, {"F12", kVkF12}, {"none", 0}, {"slash", 0x2F},
        {"colon", 0x3A},    {"at", 0x40},
    };
    // Two keys go in first so that any wrongly accepted key would push CapturePos from 2 to 3. The
    // table covers keypad digits, letters past F, punctuation, Enter, Tab, F12, 0, and 0x2F, 0x3A
    // and 0x40, the ASCII neighbours of '0', '9' and 'A'.
    Type("AB");
    for (const Case& c : cases) {
        form->FormKeyDown(c.key, false, false, false);
        EXPECT_EQ(form->CapturePos, 2) << c.what;
    }
}

TEST_F(IdLog, AReaderEndingEachCodeWithEnterKeepsTheCount) {
    const std::string code = "00112233445566778899AABB";
    for (int scan = 0; scan < 2; ++scan) {
        Type(code);
        // Enter after a full code is not captured, so the second scan starts again at position 0.
        form->FormKeyDown(0x0D, false, false, false);
        EXPECT_EQ(Scanned(), code);
        EXPECT_EQ(form->CapturePos, 0);
    }
}

TEST_F(IdLog, TheMarkShowsWhetherBothBoxesHoldTheSameText) {
    form->LogUnitId(Unit(0x00112233, 0x44556677, 0x8899AABB));
    EXPECT_EQ(Mark(), "X");
    EXPECT_EQ(MarkColor(), kRed);

    // The typed lower-case letters are captured as upper case and match Edit1, so the mark turns
    // to a green OK.
    Type("00112233445566778899aabb");
    EXPECT_EQ(Mark(), "OK");
    EXPECT_EQ(MarkColor(), kGreen);

    // Setting Edit2 directly also updates the mark, and the comparison is case-sensitive.
    form->Edit2->setText("00112233445566778899aabb");  // case counts
    EXPECT_EQ(Mark(), "X");
    EXPECT_EQ(MarkColor(), kRed);
}

TEST_F(IdLog, ClickingTheMarkEmptiesBothBoxesAndShowsOkInGreen) {
    form->Edit1->setText("0011");
    form->Edit2->setText("2233");
    // Both boxes end up empty, and two empty boxes compare equal, so the mark shows OK.
    form->Label0Click();
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_EQ(Mark(), "OK");
    EXPECT_EQ(MarkColor(), kGreen);
}

TEST_F(IdLog, ClickingTheCaptionsEmptiesOneBoxEach) {
    form->Edit1->setText("0011");
    form->Edit2->setText("0011");
    // Emptying only Edit1 leaves the boxes different (X). Emptying Edit2 as well makes them equal
    // (OK).
    form->Label7Click();
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    EXPECT_EQ(form->Edit2->text().toStdString(), "0011");
    EXPECT_EQ(Mark(), "X");
    form->Label8Click();
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_EQ(Mark(), "OK");
}

TEST_F(IdLog, EmptyingTheScannedCodeDropsAPartlyTypedOne) {
    // Label7Click leaves the capture; Label8Click and Label0Click start it afresh.
    struct Case {
        const char* what;
        // A pointer to a member click handler, called through form.get() below.
        void (TForm1::*click)();
        int posAfter;
    } cases[] = {
        {"USB", &TForm1::Label7Click, 5},
        {"QR code", &TForm1::Label8Click, 0},
        {"mark", &TForm1::Label0Click, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty capture, then types five characters before the click.
        form->DiscardPartialCode();
        Type("12345");
        (form.get()->*c.click)();
        EXPECT_EQ(form->CapturePos, c.posAfter) << c.what;
    }
    // After Label8Click, a full 24-key code is published whole, with no stale prefix.
    form->Label8Click();
    Type("ABCDEF012345678901234567");
    EXPECT_EQ(Scanned(), "ABCDEF012345678901234567");
}

// ------------------------------------------------------------------ width toggle

TEST_F(IdLog, TheChordSwitchesBetweenNarrowAndWide) {
    EXPECT_EQ(form->width(), 557);
    Chord();
    EXPECT_EQ(form->width(), 853);  // outer 859
    EXPECT_EQ(form->height(), 742);
    // Equal minimum and maximum sizes mean the window has a fixed size in both states.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    Chord();
    EXPECT_EQ(form->width(), 557);  // outer 563
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

TEST_F(IdLog, FromAnyOtherWidthTheChordWidens) {
    // 700 is neither the narrow nor the wide width, and the chord goes to wide from there.
    form->setFixedSize(700, 742);
    Chord();
    EXPECT_EQ(form->width(), 853);
}

TEST_F(IdLog, F12WithoutAllThreeModifiersDoesNotToggle) {
    // Each of the first three calls lacks one modifier, and the fourth has all three but is not
    // F12.
    form->FormKeyDown(kVkF12, true, true, false);
    form->FormKeyDown(kVkF12, false, true, true);
    form->FormKeyDown(kVkF12, true, false, true);
    form->FormKeyDown('B', true, true, true);
    EXPECT_EQ(form->width(), 557);
}

// ------------------------------------------------------------------ real key events

// The window shown with a box focused; keys arrive as the desktop delivers them.
class KeyEvents : public IdLog {
protected:
    void SetUp() override {
        IdLog::SetUp();
        // Timer5Timer is run once by hand before the window is shown and made active, so sent key
        // events reach it as focused-window input.
        form->Timer5Timer();
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    void Focus(QWidget* w) {
        w->setFocus();
        // ASSERT_EQ records a fatal failure if the widget did not take focus, instead of letting
        // the key checks fail for the wrong reason.
        ASSERT_EQ(form->focusWidget(), w);
    }
    static void Press(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text,
                      uint32_t scanCode = 0, uint32_t virtualKey = 0) {
        // The constructor's sixth argument is the native modifiers, left at 0. Press and release
        // are both delivered synchronously through sendEvent.
        QKeyEvent press(QEvent::KeyPress, key, mods, scanCode, virtualKey, 0, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, scanCode, virtualKey, 0, text);
        QApplication::sendEvent(target, &release);
    }
};

TEST_F(KeyEvents, ADigitTypedIntoAFieldIsCapturedAndStillReachesTheField) {
    Focus(form->ED_TVMX);
    // The key is captured by the preview and still reaches the line edit, so the preview does not
    // consume it.
    Press(form->ED_TVMX, Qt::Key_7, Qt::NoModifier, "7");
    EXPECT_EQ(form->ED_TVMX->text().toStdString(), "7");
    EXPECT_EQ(form->CapturePos, 1);
    EXPECT_EQ(form->WorkArea.ScannedCode[0], '7');
}

TEST_F(KeyEvents, AKeyTheFocusedBoxIgnoresIsCountedOnce) {
    // A read-only box passes the key on to its parents; the preview sees it once.
    Focus(form->Edit1);
    Press(form->Edit1, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(form->CapturePos, 1);
    EXPECT_EQ(form->WorkArea.ScannedCode[0], 'A');
}

TEST_F(KeyEvents, KeypadDigitsReachTheFieldButAreNotCaptured) {
    Focus(form->ED_TVMX);
    // KeypadModifier maps the key to the keypad code (0x64 for 4), which lies outside the captured
    // range.
    Press(form->ED_TVMX, Qt::Key_4, Qt::KeypadModifier, "4");
    EXPECT_EQ(form->ED_TVMX->text().toStdString(), "4");
    EXPECT_EQ(form->CapturePos, 0);
}

TEST_F(KeyEvents, AShiftedDigitCountsAsItsDigitKey) {
    Focus(form->Edit2);
    // The shifted key is identified by its native key code, so it maps to 0x31, the digit '1'.
    Press(form->Edit2, Qt::Key_Exclam, Qt::ShiftModifier, "!", /*X key code of "1"*/ 10);
    EXPECT_EQ(form->CapturePos, 1);
    EXPECT_EQ(form->WorkArea.ScannedCode[0], '1');
}

// On AZERTY the digit row gives & é " ' ( - è _ ç à without Shift; a code reader set to
// such a layout still presses the digit keys, and they count as digits.
TEST_F(KeyEvents, TheDigitRowOfAnAzertyLayoutCountsByItsPhysicalKeys) {
    struct Key {
        int qtKey;
        const char* text;   // UTF-8
        uint32_t keysym;    // what an X server reports as the key's virtual key
    } const row[] = {
        {Qt::Key_Ampersand, "&", 0x26},   {Qt::Key_Eacute, "é", 0xE9},     {Qt::Key_QuoteDbl, "\"", 0x22},
        {Qt::Key_Apostrophe, "'", 0x27},  {Qt::Key_ParenLeft, "(", 0x28},  {Qt::Key_Minus, "-", 0x2D},
        {Qt::Key_Egrave, "è", 0xE8},      {Qt::Key_Underscore, "_", 0x5F}, {Qt::Key_Ccedilla, "ç", 0xE7},
        {Qt::Key_Agrave, "à", 0xE0},
    };
    Focus(form->Edit2);
    // As a Windows-style event: no key code, the digit's virtual key.
    for (int i = 0; i < 10; ++i)
        Press(form->Edit2, row[i].qtKey, Qt::NoModifier, QString::fromUtf8(row[i].text), 0, '0' + (i + 1) % 10);
    // As an X server sends them: the key code of the digit row, the symbol's keysym.
    for (int i = 0; i < 10; ++i)
        Press(form->Edit2, row[i].qtKey, Qt::NoModifier, QString::fromUtf8(row[i].text), 10 + i, row[i].keysym);
    // Twenty characters are short of 24, so they stay in ScannedCode and nothing is published.
    EXPECT_EQ(form->CapturePos, 20);
    EXPECT_EQ(std::string(form->WorkArea.ScannedCode, 20), "12345678901234567890");
    // Keys elsewhere on the keyboard that give the same symbols are not digits.
    Press(form->Edit2, Qt::Key_Minus, Qt::NoModifier, "-", 20, 0x2D);
    Press(form->Edit2, Qt::Key_Apostrophe, Qt::NoModifier, "'", 48, 0x27);
    EXPECT_EQ(form->CapturePos, 20);
}

TEST_F(KeyEvents, TheChordWorksFromAnyFocusedControl) {
    Focus(form->ED_VMX);
    // The first chord widens the window from a line edit, and the second narrows it again from a
    // combo box.
    Press(form->ED_VMX, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, QString());
    EXPECT_EQ(form->width(), 853);
    Focus(form->CB_B232);
    Press(form->CB_B232, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, QString());
    EXPECT_EQ(form->width(), 557);
}

TEST_F(KeyEvents, AScannerTypingIntoTheWindowFillsTheQrCodeBox) {
    Focus(form->Edit2);
    const QString code = "0123456789abcdef01234567";
    for (QChar ch : code) {
        // Letters map to Key_A plus their offset, with the lower-case text the desktop would send;
        // the capture turns them into upper case.
        const int key = ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_A + (ch.toLatin1() - 'a');
        Press(form->Edit2, key, Qt::NoModifier, QString(ch));
    }
    EXPECT_EQ(Scanned(), "0123456789ABCDEF01234567");
}

TEST_F(KeyEvents, KeysOfOtherWindowsAreNotPreviewed) {
    QLineEdit other;
    other.show();
    // A separate top-level line edit still gets its text, but the form's CapturePos stays 0.
    Press(&other, Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_EQ(other.text().toStdString(), "5");
    EXPECT_EQ(form->CapturePos, 0);
}

// ------------------------------------------------------------------ key codes

TEST(VirtualKeys, QtKeysMapToTheWindowsCodes) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        uint32_t scan;
        uint16_t vk;
        // This defaults to 0, so most rows pass no native virtual key.
        uint32_t nativeVk = 0;  // the platform's own virtual key (X keysym)
    } cases[] = {
        {"digit 0", Qt::Key_0, Qt::NoModifier, 0, 0x30},
        {"digit 9", Qt::Key_9, Qt::NoModifier, 0, 0x39},
        {"shift digit", Qt::Key_5, Qt::ShiftModifier, 0, 0x35},
        {"keypad 0", Qt::Key_0, Qt::KeypadModifier, 0, 0x60},
        {"keypad 9", Qt::Key_9, Qt::KeypadModifier, 0, 0x69},
        {"keypad 5 with its scan code", Qt::Key_5, Qt::KeypadModifier, 84, 0x65},
        {"letter a", Qt::Key_A, Qt::NoModifier, 0, 0x41},
        {"letter z", Qt::Key_Z, Qt::ShiftModifier, 0, 0x5A},
        {"F12", Qt::Key_F12, Qt::NoModifier, 0, 0x7B},
        {"F1", Qt::Key_F1, Qt::NoModifier, 0, 0x70},
        {"Enter", Qt::Key_Return, Qt::NoModifier, 0, 0x0D},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 0, 0x0D},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 0, 0x09},
        {"comma", Qt::Key_Comma, Qt::NoModifier, 0, 0xBC},
        {"shifted 1 by its key", Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x31},
        {"shifted 0 by its key", Qt::Key_ParenRight, Qt::ShiftModifier, 19, 0x30},
        {"console switch on F12", Qt::Key_unknown, Qt::ControlModifier | Qt::AltModifier, 96, 0x7B},
        {"unknown", Qt::Key_unknown, Qt::NoModifier, 0, 0},
        {"AZERTY 4 by its key", Qt::Key_Apostrophe, Qt::NoModifier, 13, 0x34, 0x27},
        {"AZERTY 6 by its virtual key", Qt::Key_Minus, Qt::NoModifier, 0, 0x36, '6'},
        {"minus elsewhere", Qt::Key_Minus, Qt::NoModifier, 20, 0xBD, 0x2D},
        {"keypad 7 with its keysym", Qt::Key_7, Qt::KeypadModifier, 79, 0x67, 0xFFB7},
    };
    // Examples: a keypad 7 with keysym 0xFFB7 maps to 0x67; Key_unknown with scan code 96 maps to
    // 0x7B; Key_Minus with native key '6' maps to 0x36, but with key code 20 it maps to 0xBD.
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyCode(c.key, c.mods, c.scan, c.nativeVk), c.vk) << c.what;
}

}  // namespace
}  // namespace orvel::testing
