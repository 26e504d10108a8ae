/*
 * Tests for the form's connection handling: the port list with its sorting and tooltips, the
 * connect button's open and closed states, and the close run by Timer2. The Connection fixture
 * wraps the fake serial port and the form in user actions. ListPorts sets the names the fake will
 * enumerate and then runs the drop-down handler. Click presses ButtonVCP. The fake records open,
 * close and clear counts and any closes made inside a receive event. Later groups post zero-delay
 * timers so that clicks, closes and records land inside the form's own event processing, and check
 * that the port is never changed under a running action.
 */
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTimer>
#include <new>
#include <utility>

#include "app/port_texts.h"
#include "form_fixture.h"
#include "platform/port_names.h"

namespace orvel::testing {
namespace {

using Names = std::vector<std::string>;

// Every helper acts on the fake from FormTest and on the form's ComboBox1 and ButtonVCP, so each
// test reads as a sequence of user steps.
class Connection : public FormTest {
protected:
    // Timer5Timer runs right after the base SetUp, before a test fills any box, so its tidy-up
    // cannot empty them later.
    void SetUp() override {
        FormTest::SetUp();
        // The start-up's 10 ms tidy-up, done now: on a slow run (sanitizers) it would land
        // inside a test's event processing and empty the boxes that test has just filled.
        form->Timer5Timer();
    }
    // Lists the given ports and selects the first, as dropping the list down does.
    void ListPorts(const Names& names) {
        // The fake returns these names at its next enumeration; the drop-down handler rereads
        // them, sorts them and selects item 0.
        fake.port.ports = names;
        form->ComboBox1DropDown();
    }
    // Returns the combo box texts in display order, so tests compare against the sorted list
    // rather than the list they fed in.
    Names ListedPorts() const {
        Names out;
        for (int i = 0; i < form->ComboBox1->count(); ++i) out.push_back(form->ComboBox1->itemText(i).toStdString());
        return out;
    }
    // The user presses the connect button.
    void Click() { form->ButtonVCP->click(); }
    // An ASSERT that fails here returns from this helper only, and the calling test goes on.
    void Connect(const std::string& port = "ttyACM0") {
        ListPorts({port});
        Click();
        ASSERT_TRUE(fake.port.IsOpen());
    }
    // Draws the button icon at 51x51 and compares it with an ImageList1 entry: entry 0 is the
    // picture for open and entry 1 the picture for closed, as the two state checks use them.
    bool ShowsImage(int index) const {
        return form->ButtonVCP->icon().pixmap(51, 51).toImage() == form->ImageList1[index].toImage();
    }
    // While the port is open the list is disabled, so the selected port cannot change under the
    // connection.
    void ExpectOpenState() {
        EXPECT_TRUE(form->ButtonVCP->Down());
        EXPECT_TRUE(form->ButtonVCP->Locked());
        EXPECT_FALSE(form->ComboBox1->isEnabled());
        EXPECT_TRUE(ShowsImage(0));
    }
    // ComboBox1 is left out on purpose: a click close enables it, but Timer2's close leaves it
    // disabled, so each caller checks it.
    void ExpectClosedState() {
        EXPECT_FALSE(form->ButtonVCP->Down());
        EXPECT_FALSE(form->ButtonVCP->Locked());
        EXPECT_TRUE(ShowsImage(1));
        EXPECT_FALSE(form->B_SetConfig->isEnabled());
        EXPECT_TRUE(form->B_RemConfig->isEnabled());
    }
};

// Frame fed in the receive tests; the form counts it in ErrorCounters.Nacks, which shows that the
// receive event was handled.
const Bytes kNack = {0xBC, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0xD1};

// ------------------------------------------------------------------ port list

TEST(SortPortNames, OrdersCaseInsensitivelyAndDropsDuplicates) {
    // For example, COM10 comes before COM3 because names compare as text, not as numbers; ttyacm0
    // comes before ttyACM1 when case is ignored; the repeated ttyS0 is kept once; ttyB and ttyb
    // are both kept, with ttyB first.
    struct Case {
        Names in, out;
    } cases[] = {
        {{"COM3", "COM10"}, {"COM10", "COM3"}},
        {{"ttyUSB0", "ttyACM1", "ttyacm0", "ttyS0"}, {"ttyacm0", "ttyACM1", "ttyS0", "ttyUSB0"}},
        {{"ttyS0", "ttyS0", "ttyORVEL"}, {"ttyORVEL", "ttyS0"}},
        {{"ttyb", "ttyB", "ttyA"}, {"ttyA", "ttyB", "ttyb"}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SortPortNames(c.in), c.out);
}

// An empty enumeration gives nullopt and is treated as a failed enumeration; any non-empty list
// comes back sorted.
TEST(PortListOrNone, NoPortAtAllIsTheEnumerationsFailureAndAnyOtherListIsSorted) {
    EXPECT_EQ(PortListOrNone({}), std::nullopt);
    EXPECT_EQ(PortListOrNone({"ttyUSB0", "ttyACM0"}), (Names{"ttyACM0", "ttyUSB0"}));
}

// A delivery the fake put off must not reach a fake built later at the same address (the
// next test's): it dies with its own fake.
TEST(FakePort, PutOffDeliveriesDieWithTheirFake) {
    // Placement new into one buffer puts the second fake at exactly the address of the first,
    // which is the address a later test's fake could reuse.
    alignas(FakeSerialPort) unsigned char place[sizeof(FakeSerialPort)];
    auto* first = new (place) FakeSerialPort;
    ASSERT_TRUE(first->Open());
    // These steps leave a delivery outstanding when the first fake is destroyed.
    first->FeedLater({0xBC, 0x12});
    first->RedeliverPending();
    // The destructor is called by hand because the storage came from placement new and is not
    // released with delete.
    first->~FakeSerialPort();

    auto* next = new (place) FakeSerialPort;
    int events = 0;
    next->SetRxHandler([&](int) { ++events; });
    ASSERT_TRUE(next->Open());
    // Three passes give any queued delivery the chance to run; no handler call and nothing pending
    // show that it died with the first fake.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(events, 0);
    EXPECT_EQ(next->Pending(), 0u);
    next->~FakeSerialPort();
}

TEST_F(Connection, DropDownListsThePortsSortedAndPreselectsTheFirst) {
    ListPorts({"COM3", "COM10"});
    EXPECT_EQ(ListedPorts(), (Names{"COM10", "COM3"}));
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
}

// The next drop-down throws away the chosen index 1: once the list is reread, ttyACM0 sorts first
// and index 0 is selected again.
TEST_F(Connection, DropDownRereadsTheListAndSelectsItemZeroAgain) {
    ListPorts({"ttyACM1", "ttyS0"});
    form->ComboBox1->SetItemIndex(1);
    ListPorts({"ttyACM1", "ttyS0", "ttyACM0"});  // a second unit plugged in
    EXPECT_EQ(ListedPorts(), (Names{"ttyACM0", "ttyACM1", "ttyS0"}));
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
}

TEST_F(Connection, FailedEnumerationLeavesListAndSelectionAsTheyWere) {
    ListPorts({"ttyACM0", "ttyS0"});
    form->ComboBox1->SetItemIndex(1);
    // nullopt makes the enumeration fail, so the handler must keep the old items, keep index 1 and
    // log nothing.
    fake.port.ports = std::nullopt;
    form->ComboBox1DropDown();
    EXPECT_EQ(ListedPorts(), (Names{"ttyACM0", "ttyS0"}));
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(Connection, EachListedPortTellsWhatTheSystemKnowsOfItInItsTooltip) {
    // details maps a port name to its PortInfo; the form stores each port's text under
    // Qt::ToolTipRole on its item.
    fake.port.details["ttyUSB0"] = PortInfo{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001};
    fake.port.details["ttyORVEL0"] = PortInfo{"/run/user/1000/ttyORVEL0 -> /dev/pts/3", "", "", "", {}, {}};
    ListPorts({"ttyUSB0", "ttyS0", "ttyORVEL0"});
    // Texts, order and selection are those of the plain list.
    EXPECT_EQ(ListedPorts(), (Names{"ttyORVEL0", "ttyS0", "ttyUSB0"}));
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
    const auto tip = [&](int i) { return form->ComboBox1->itemData(i, Qt::ToolTipRole).toString().toStdString(); };
    // Only the known fields appear, one per line; this port knows only its path, so its tooltip is
    // a single line.
    EXPECT_EQ(tip(0), "Dispositivo: /run/user/1000/ttyORVEL0 -> /dev/pts/3");
    EXPECT_EQ(tip(1), "");  // nothing known: no tooltip
    EXPECT_EQ(tip(2),
              "Dispositivo: /dev/ttyUSB0\nDescrição: FT232R USB UART\nFabricante: FTDI\n"
              "Número de série: A50285BI\nUSB VID:PID: 0403:6001");
    // A list read again drops the tooltips of ports that went away.
    ListPorts({"ttyS0", "ttyUSB0"});
    EXPECT_EQ(tip(0), "");
    // ttyUSB0 moved from index 2 to index 1 and still has its tooltip.
    EXPECT_NE(tip(1), "");
}

// VID:PID is shown when either id is set, as four lowercase hex digits each, and an unset id
// prints as 0000: a VID of 0x1a86 alone gives 1a86:0000.
TEST(PortToolTip, ListsWhatIsKnownAndTheUsbIdsWhenEitherIsKnown) {
    struct Case {
        PortInfo info;
        const char* tip;
    } cases[] = {
        {PortInfo{}, ""},
        {PortInfo{"", "", "FTDI", "", {}, {}}, "Fabricante: FTDI"},
        {PortInfo{"/dev/ttyACM0", "", "", "", 0x1a86, {}}, "Dispositivo: /dev/ttyACM0\nUSB VID:PID: 1a86:0000"},
        {PortInfo{"", "", "", "", {}, 0x7523}, "USB VID:PID: 0000:7523"},
        {PortInfo{"", "", "", "", 0x0000, 0x0001}, "USB VID:PID: 0000:0001"},
    };
    for (const Case& c : cases) EXPECT_EQ(PortToolTip(c.info), c.tip);
}

// Twelve more ttyS names make the popup scroll, and the longest name must still fit in the popup's
// viewport and in its first row.
TEST_F(Connection, ThePopupShowsWholeNamesWhileTheListKeepsItsWidth) {
    const QString longest = "ttyORVEL0-with-a-very-long-name";
    Names ports = {longest.toStdString(), "ttyUSB10"};
    for (int i = 0; i < 12; ++i) ports.push_back("ttyS" + std::to_string(i));  // more than it shows at once
    ListPorts(ports);
    form->show();
    form->ComboBox1->showPopup();
    QAbstractItemView* popup = form->ComboBox1->view();
    ASSERT_TRUE(popup->isVisible());
    const int textWidth = popup->fontMetrics().horizontalAdvance(longest);
    EXPECT_GE(popup->viewport()->width(), textWidth);
    const QModelIndex item = popup->model()->index(0, 0);
    EXPECT_GE(popup->visualRect(item).width(), textWidth);
    form->ComboBox1->hidePopup();
    // Once the popup is hidden, the box keeps its fixed geometry, so only the popup grows wider.
    EXPECT_EQ(form->ComboBox1->geometry(), QRect(472, 27, 80, 19));
}

TEST_F(Connection, EmptyPortListSelectsNothing) {
    // A populated list comes first, so emptying it must also clear the earlier selection, down to
    // index -1.
    ListPorts({"ttyS0"});
    ListPorts({});
    EXPECT_EQ(form->ComboBox1->count(), 0);
    EXPECT_EQ(form->ComboBox1->ItemIndex(), -1);
}

// ------------------------------------------------------------------ opening and closing

TEST_F(Connection, ClickOpensTheSelectedPortAndShowsTheOpenState) {
    // Sets up state that opening must reset: an old log line, InfoHandled set, B_RemConfig
    // enabled, and a selection in each of three lists.
    ListPorts({"ttyACM0", "ttyACM1"});
    form->ComboBox1->SetItemIndex(1);
    form->AppendLog("linha antiga");
    form->InfoHandled = true;
    form->B_RemConfig->setEnabled(true);
    for (DropDownList* list : {form->CB_PING, form->CB_A232, form->CB_B232}) {
        list->addItem("1");
        list->SetItemIndex(0);
    }

    Click();

    // The opened port is the selected item at index 1, not the first item.
    EXPECT_EQ(fake.port.name, "ttyACM1");
    EXPECT_EQ(fake.port.openCount, 1);
    EXPECT_EQ(fake.port.clearCount, 1);  // queues discarded right after opening
    ExpectOpenState();
    // The log is cleared before the open line is added, so the old line is gone.
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));
    EXPECT_FALSE(form->InfoHandled);
    EXPECT_FALSE(form->B_RemConfig->isEnabled());
    for (DropDownList* list : {form->CB_PING, form->CB_A232, form->CB_B232}) EXPECT_EQ(list->ItemIndex(), -1);
}

// The config buttons start in the reverse of the closed state, so ExpectClosedState shows that the
// close sets them.
TEST_F(Connection, ClickOnTheLockedButtonClosesThePort) {
    Connect();
    form->B_SetConfig->setEnabled(true);
    form->B_RemConfig->setEnabled(false);
    Click();
    EXPECT_FALSE(fake.port.IsOpen());
    ExpectClosedState();
    EXPECT_TRUE(form->ComboBox1->isEnabled());
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta...", "Conexão fechada..."}));
}

// Open, close, open, close: openCount is 2, and the log holds only the second connection's two
// lines because each open clears it.
TEST_F(Connection, OpeningTwiceClearsTheLinesOfTheFirstConnection) {
    Connect();
    Click();
    Click();
    Click();
    EXPECT_EQ(fake.port.openCount, 2);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta...", "Conexão fechada..."}));
}

// For each error the log keeps its earlier lines and gains one explanation; InfoHandled, ED_VMX,
// the queues and the message boxes stay as they were.
TEST_F(Connection, PortThatCannotBeOpenedSpringsTheButtonBackAndOnlyLogsWhy) {
    struct Case {
        OpenError error;
        std::string line;
    } cases[] = {
        {OpenError::PermissionDenied,
         "Sem permissão para abrir a porta ttyACM0: adicione o seu usuário ao grupo dialout "
         "(sudo usermod -aG dialout $USER) e entre novamente na sessão."},
        {OpenError::Busy,
         "A porta ttyACM0 está em uso por outro programa; feche-o e tente de novo (o ModemManager costuma "
         "ocupar as portas USB, veja o README)."},
        {OpenError::Gone, "A porta ttyACM0 não existe mais; reconecte a unidade e escolha a porta de novo na lista."},
        {OpenError::Other, "Não foi possível abrir a porta ttyACM0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole pre-click state is set again on each pass, because every case must start from
        // the same form.
        ListPorts({"ttyACM0"});
        form->Log->clear();
        form->AppendLog("linha antiga");
        form->InfoHandled = true;
        form->ED_VMX->setText("120");
        fake.port.failOpen = true;
        fake.port.openError = c.error;
        Click();
        EXPECT_FALSE(form->ButtonVCP->Down());
        EXPECT_FALSE(form->ButtonVCP->Locked());
        EXPECT_TRUE(ShowsImage(1));
        EXPECT_TRUE(form->ComboBox1->isEnabled());
        EXPECT_EQ(LogLines(), (Names{"linha antiga", c.line}));
        EXPECT_TRUE(form->InfoHandled);
        EXPECT_EQ(form->ED_VMX->text(), "120");
        EXPECT_EQ(fake.port.clearCount, 0);
        EXPECT_FALSE(fake.port.IsOpen());
        EXPECT_TRUE(fake.boxes.shown.empty());
    }
    // Once the port opens, the log starts afresh as always.
    fake.port.failOpen = false;
    // The list is not reread; the ttyACM0 selected in the last case is opened.
    Click();
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));
}

TEST_F(Connection, ClickWithNoPortSelectedSpringsBackWithoutTryingToOpen) {
    // An empty list means index -1, so the click springs back without calling open.
    ListPorts({});
    Click();
    EXPECT_FALSE(form->ButtonVCP->Down());
    EXPECT_FALSE(form->ButtonVCP->Locked());
    EXPECT_EQ(fake.port.openCount, 0);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(Connection, ClickClosesAPortWhoseUnitWasUnplugged) {
    Connect();
    // After Vanish the close still runs once and logs, and the list is enabled again.
    fake.port.Vanish();
    Click();
    EXPECT_FALSE(fake.port.IsOpen());
    EXPECT_EQ(fake.port.closeCount, 1);
    EXPECT_EQ(LogLines().back(), "Conexão fechada...");
    EXPECT_TRUE(form->ComboBox1->isEnabled());
}

TEST_F(Connection, OpeningEmptiesTheConfigurationInOrderAndLeavesTheEngineBrakeGroup) {
    // The order in which the change signals fire while opening empties the fields; the
    // engine-brake (EBK) fields are absent and keep their "7".
    const Names expected = {
        "ED_ACP",        "CB_EV_ACP",     "CB_BZ_ACP",     "ED_ACN",        "CB_EV_ACN",     "CB_BZ_ACN",
        "ED_VMX",        "ED_TVMX",       "CB_EV_VMX_IN",  "CB_EV_VMX_OUT", "CB_BZ_VMX_IN",  "CB_BZ_VMX_OUT",
        "CB_BZ_VMX_WH",  "ED_VCH",        "ED_TVCH",       "CB_EV_VCH_IN",  "CB_EV_VCH_OUT", "CB_BZ_VCH_IN",
        "CB_BZ_VCH_OUT", "CB_BZ_VCH_WH",  "ED_RPX",        "ED_TRPX",       "CB_EV_RPX_IN",  "CB_EV_RPX_OUT",
        "CB_BZ_RPX_IN",  "CB_BZ_RPX_OUT", "CB_BZ_RPX_WH",  "ED_VBGL",       "ED_TBGL",       "ED_RBGL",
        "CB_EV_BGL_IN",  "CB_EV_BGL_OUT", "CB_BZ_BGL_IN",  "CB_BZ_BGL_OUT", "CB_BZ_BGL_WH",  "ED_TOSC",
        "ED_XOSC",       "CB_EV_OSC_IN",  "CB_EV_OSC_OUT", "CB_BZ_OSC_IN",  "CB_BZ_OSC_OUT", "CB_BZ_OSC_WH",
    };
    // Fill every box, the engine-brake ones included, without running any rule.
    Names changed;
    for (QLineEdit* e : form->findChildren<QLineEdit*>()) {
        // Edit1 and Edit2 here, and Cb_Rotaval and Cb_COMAutoClose below, are left out of the fill
        // and out of the recording.
        if (e == form->Edit1 || e == form->Edit2) continue;
        // The blocker keeps the fill from firing textChanged, so no form rule runs; the recorder
        // is connected afterwards and sees only the changes the open makes.
        QSignalBlocker quiet(e);
        e->setText("7");
        QObject::connect(e, &QLineEdit::textChanged, [&changed, e] { changed.push_back(e->objectName().toStdString()); });
    }
    for (QCheckBox* c : form->findChildren<QCheckBox*>()) {
        if (c == form->Cb_Rotaval || c == form->Cb_COMAutoClose) continue;
        QSignalBlocker quiet(c);
        c->setChecked(true);
        QObject::connect(c, &QCheckBox::toggled, [&changed, c] { changed.push_back(c->objectName().toStdString()); });
    }

    Connect();

    EXPECT_EQ(changed, expected);
    for (QLineEdit* e : {form->ED_VEBK, form->ED_TEBK, form->ED_REBK}) EXPECT_EQ(e->text(), "7");
    for (QCheckBox* c : {form->CB_EV_EBK_IN, form->CB_BZ_EBK_IN, form->CB_EV_EBK_OUT, form->CB_BZ_EBK_OUT})
        EXPECT_TRUE(c->isChecked());
}

// ------------------------------------------------------------------ Timer2

TEST_F(Connection, Timer2ClosesThePortButLeavesTheListDisabled) {
    // A named port lets the reopen check show that the same port is used again.
    Connect("ttyACM3");
    // Timer2 is started so the test can check that its handler stops it.
    form->Timer2->start();  // as the operation-mode notice does
    form->Timer2Timer();
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_FALSE(fake.port.IsOpen());
    ExpectClosedState();
    // Unlike a click close, Timer2 leaves the list disabled, so only the same port can be opened
    // again.
    EXPECT_FALSE(form->ComboBox1->isEnabled());
    EXPECT_EQ(LogLines().back(), "Conexão fechada...");

    Click();  // only the same port can be reopened
    EXPECT_TRUE(fake.port.IsOpen());
    EXPECT_EQ(fake.port.name, "ttyACM3");
    EXPECT_EQ(fake.port.openCount, 2);
    ExpectOpenState();
}

// The click closes the port; the later Timer2 tick closes nothing more (closeCount stays 1) but
// still logs and shows the closed state again.
TEST_F(Connection, Timer2AfterTheUserClosedByHandShowsTheClosedStateTwice) {
    Connect();
    form->Timer2->start();
    Click();
    form->Timer2Timer();
    EXPECT_EQ(fake.port.closeCount, 1);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta...", "Conexão fechada...", "Conexão fechada..."}));
    ExpectClosedState();
}

// ------------------------------------------------------------------ closes asked for inside a receive event

struct NestedClose {
    // name becomes the test's suffix; act asks for the close; listEnabledAfter is what ComboBox1
    // must show once the close has run.
    const char* name;
    std::function<void(TForm1&)> act;
    bool listEnabledAfter;
};

class CloseInsideReceiveEvent : public Connection, public ::testing::WithParamInterface<NestedClose> {};

TEST_P(CloseInsideReceiveEvent, WaitsUntilTheEventHasReturned) {
    Connect();
    // Runs at the receive event's first "let pending events run".
    bool ranInsideEvent = false;
    // A zero-delay timer fires at the first event processing, which here happens inside the
    // receive event Feed starts.
    QTimer::singleShot(0, form.get(), [&] {
        ranInsideEvent = fake.port.InRxEvent();
        GetParam().act(*form);
        EXPECT_TRUE(fake.port.IsOpen()) << "closed while the receive event runs";
    });
    fake.port.Feed(kNack);
    ASSERT_TRUE(ranInsideEvent);
    EXPECT_EQ(form->ErrorCounters.Nacks, 1);  // the event was handled in full
    EXPECT_TRUE(fake.port.IsOpen());
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));

    // This extra pass runs the close that was put off while the receive event ran.
    QCoreApplication::processEvents();

    EXPECT_FALSE(fake.port.IsOpen());
    // closesInRxEvent counts closes made while a receive event runs; zero shows that the close
    // waited.
    EXPECT_EQ(fake.port.closesInRxEvent, 0);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta...", "Conexão fechada..."}));
    ExpectClosedState();
    EXPECT_EQ(form->ComboBox1->isEnabled(), GetParam().listEnabledAfter);
}

// Two parameter sets: one closes with a click, which enables the list, and one with a Timer2 tick,
// which leaves it disabled.
INSTANTIATE_TEST_SUITE_P(
    ClickOrTick, CloseInsideReceiveEvent,
    ::testing::Values(NestedClose{"Click", [](TForm1& f) { f.ButtonVCP->click(); }, true},
                      NestedClose{"Timer2Tick",
                                  [](TForm1& f) {
                                      f.Timer2->start();
                                      f.Timer2Timer();
                                      // Timer2 is stopped at once, even though the close itself
                                      // waits for the event to return.
                                      EXPECT_FALSE(f.Timer2->isActive());
                                  },
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, ClickAfterADeferredCloseWaitsItsTurnAndReopens) {
    Connect();
    // Timer2's close is asked for inside the receive event and put off; the click comes in before
    // that close runs.
    QTimer::singleShot(0, form.get(), [&] { form->Timer2Timer(); });
    fake.port.Feed(kNack);
    Click();  // arrives before the deferred close has run: queued behind it
    EXPECT_TRUE(fake.port.IsOpen());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.port.IsOpen());
    // The port closes and reopens in turn: openCount is 2, and the reopen clears the log down to
    // one line.
    EXPECT_EQ(fake.port.openCount, 2);
    EXPECT_EQ(fake.port.closesInRxEvent, 0);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));
    ExpectOpenState();
}

// ------------------------------------------------------------------ clicks during an opening or closing

// Showing a new state lets window events run; a click handled there must not change the
// port under it: the window always ends showing the port's true state.
class ClickDuringPortAction : public Connection {
protected:
    // Posts a click that lands in the second pass of pending events from now.
    void ClickInTheSecondPass() {
        // The outer zero-delay timer fires in the first pass and posts the inner one, which fires
        // in the next pass.
        QTimer::singleShot(0, form.get(), [this] { QTimer::singleShot(0, form.get(), [this] { Click(); }); });
    }
    // The port and the button's down state, lock and icon must all agree.
    void ExpectWindowShowsThePort(bool open) {
        EXPECT_EQ(fake.port.IsOpen(), open);
        EXPECT_EQ(form->ButtonVCP->Down(), open);
        EXPECT_EQ(form->ButtonVCP->Locked(), open);
        EXPECT_TRUE(ShowsImage(open ? 0 : 1));
    }
};

TEST_F(ClickDuringPortAction, AClickQueuedWhileThePortOpensClosesItAfterTheOpenStateIsShown) {
    ListPorts({"ttyACM0"});
    bool clicked = false;
    fake.port.onOpen = [&] {  // a slow open: the user clicks again meanwhile
        // std::exchange returns the old flag and sets it, so only the first open posts a click and
        // the close it causes is the only one.
        if (std::exchange(clicked, true)) return;
        QTimer::singleShot(0, form.get(), [this] { Click(); });
    };
    Click();
    RunEventsUntilIdle();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(fake.port.openCount, 1);
    EXPECT_EQ(fake.port.closeCount, 1);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta...", "Conexão fechada..."}));
    ExpectWindowShowsThePort(false);
    EXPECT_TRUE(form->ComboBox1->isEnabled());
}

TEST_F(ClickDuringPortAction, AClickQueuedWhileThePortClosesReopensItAfterTheClosedStateIsShown) {
    // The close run by the click lets events run twice; the posted click lands in the second pass,
    // while the closed state is being shown.
    Connect();
    ClickInTheSecondPass();  // the closing click lets events run before closing, then while showing it
    Click();
    RunEventsUntilIdle();
    EXPECT_EQ(fake.port.openCount, 2);
    EXPECT_EQ(fake.port.closeCount, 1);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));
    ExpectWindowShowsThePort(true);
    EXPECT_FALSE(form->ComboBox1->isEnabled());
}

// The automatic close (Timer2) lets events run while it shows the closed state: a click
// landing there reopens the port only after that state is shown, not under it.
TEST_F(ClickDuringPortAction, AClickQueuedWhileTimer2ClosesThePortReopensItAfterTheClosedStateIsShown) {
    Connect();
    // Posted before the tick, so the click runs during the events Timer2 lets run while it shows
    // the closed state.
    QTimer::singleShot(0, form.get(), [this] { Click(); });
    form->Timer2Timer();
    RunEventsUntilIdle();
    EXPECT_EQ(fake.port.openCount, 2);
    EXPECT_EQ(fake.port.closeCount, 1);
    EXPECT_EQ(LogLines(), (Names{"Conexão aberta..."}));
    ExpectWindowShowsThePort(true);
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// No Connection SetUp here, so Timer5Timer is not run ahead of the test.
class ConnectionFirstRecord : public FormTest {};

TEST_F(ConnectionFirstRecord, ARecordArrivingWhileTheOpenStateIsShownIsHandledAfterIt) {
    // The same steps as ListPorts, spelled out because this fixture does not derive from
    // Connection.
    fake.port.ports = std::vector<std::string>{"ttyACM0"};
    form->ComboBox1DropDown();
    Bytes record(45, 0x00);  // mode flag 0: operation mode
    record[37] = 4;
    // Posted twice: the click lets events run once before the port opens and again while
    // it shows the open state; the record lands in the second pass.
    QTimer::singleShot(0, [this, record] { fake.port.FeedLater(UnitFrame(kCmdInfo, record)); });
    form->ButtonVCP->click();
    RunEventsUntilIdle();

    const std::vector<std::string> log = LogLines();
    // Six log lines; the first two show that the open line comes before the line the record adds,
    // and the record's notice leaves Timer2 running.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "Conexão aberta...");
    EXPECT_EQ(log[1], "O Orvel foi detectado em modo de operação!");
    EXPECT_TRUE(form->Timer2->isActive());
}

}  // namespace
}  // namespace orvel::testing
