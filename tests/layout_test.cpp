/*
 * Checks the main form against a fixed design: window size and flags, control places and sizes,
 * timer intervals, fonts and colours, editor field limits, arrow stepping and which handler each
 * clickable control runs. Every test works on the FormTest fixture's form and its fakes for the
 * port, log and message boxes. Layout adds helpers that map a control into window coordinates,
 * list the production panel and hidden controls, and ask the current style for a group box's
 * caption rectangle. Arrows and Bindings derive from Layout; their SetUp calls Timer5Timer first,
 * and several plain tests call it too, so they see the form after the start-up tidy-up.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <set>

#include "app/app_icon.h"
#include "config/editor_controls.h"
#include "config/field_validation.h"
#include "form_fixture.h"

namespace orvel::testing {
namespace {

// Expected text colours for the colour test: kGray for field labels and check boxes, kSilver for
// the note labels and some nested group captions.
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);

// Fixture shared by every test here; Arrows and Bindings extend it with their own SetUp.
class Layout : public FormTest {
protected:
    // Because this answers false, each test that needs the tidied form calls Timer5Timer itself.
    bool SettlesStartUp() const override { return false; }
    // Sends one key-down to FormKeyDown with all three flags set; afterwards the window is 853 px
    // wide instead of 557 and the production panel comes into view. The code is passed on as it
    // stands.
    void Widen() { form->FormKeyDown(0x7B, true, true, true); }

    // Where a control lies in window coordinates.
    QRect InWindow(const QWidget* w) const { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); }

    // These four must lie wholly outside the 557 px window and wholly inside the widened one.
    std::vector<QWidget*> PanelControls() const {
        return {form->Cb_Rotaval, form->Cb_COMAutoClose, form->GB_ReleaseMode, form->GroupBox2};
    }
    // Each of these sits at x 870 or more in the design, beyond even the 853 px wide window.
    std::vector<QWidget*> HiddenControls() const {
        return {form->B_FwJump, form->B_FwTx, form->B_GetConfig, form->CppWebBrowser1, form->GB_EBK};
    }
    // Collects every group box anywhere under the form whose title is non-empty; untitled frames
    // are left out, so the caption checks never measure an empty label.
    std::vector<QGroupBox*> CaptionedGroups() const {
        std::vector<QGroupBox*> out;
        for (QGroupBox* g : form->findChildren<QGroupBox*>())
            if (!g->title().isEmpty()) out.push_back(g);
        return out;
    }
    // Fills a style option from the group box's own state and asks its style for the label
    // sub-control. The result is in the group box's own coordinates and depends on the active
    // style and font.
    static QRect CaptionRect(const QGroupBox* g) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    }
    // Used in every failure message so the failing control is named.
    static std::string Name(const QObject* o) { return o->objectName().toStdString(); }
};

// ------------------------------------------------------------------ the window

TEST_F(Layout, TheWindowHasAFixedSizeAndOnlyACloseBox) {
    // A minimum and maximum both equal to the size leave the user nothing to drag.
    EXPECT_EQ(form->size(), QSize(557, 742));
    EXPECT_EQ(form->minimumSize(), form->size());
    EXPECT_EQ(form->maximumSize(), form->size());
    // With CustomizeWindowHint set, only the hints listed explicitly are drawn, so the window
    // shows a close button and a system menu but no minimise or maximise button.
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// For each size in kApplicationIconSizes, the window icon must offer that size and draw exactly
// the PNG of that size under the source tree's app/icons.
TEST_F(Layout, TheWindowIconIsTheApplicationIconInEveryInstalledSize) {
    const QIcon icon = form->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int px : kApplicationIconSizes) {
        EXPECT_TRUE(sizes.contains(QSize(px, px))) << px;
        // The very picture that is installed in the icon theme for that size.
        const QImage installed(QString(ORVEL_SOURCE_DIR "/app/icons/orveltool-%1.png").arg(px));
        // A missing file loads as a null 0 by 0 image; asserting the size stops here rather than
        // comparing against nothing.
        ASSERT_EQ(installed.size(), QSize(px, px)) << px;
        // Both sides are converted to one format, so a difference in pixel format alone cannot
        // fail the pixel comparison.
        EXPECT_EQ(icon.pixmap(QSize(px, px)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  installed.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << px;
    }
}

// Centring is checked only after show, and the window colour is taken from the menu-bar palette;
// autoFillBackground makes the widget paint that colour itself.
TEST_F(Layout, TheWindowIsCentredWhenShownAndHasTheMenuBarColour) {
    form->show();
    const QRect screen = form->screen()->availableGeometry();
    // Up to 2 px of drift in x plus y is allowed for halving odd frame or screen sizes.
    EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(form->palette().color(QPalette::Window), QApplication::palette("QMenuBar").color(QPalette::Window));
    EXPECT_TRUE(form->autoFillBackground());
}

// Narrow is the state as constructed; no panel control may even touch the window rectangle.
TEST_F(Layout, TheNarrowWindowShowsNoPartOfTheProductionPanel) {
    for (QWidget* w : PanelControls()) EXPECT_FALSE(form->rect().intersects(InWindow(w))) << Name(w);
}

// Containment, not mere intersection: every panel control must be fully visible once widened.
TEST_F(Layout, TheWideWindowShowsTheWholeProductionPanel) {
    Widen();
    for (QWidget* w : PanelControls()) EXPECT_TRUE(form->rect().contains(InWindow(w))) << Name(w);
}

// Narrow is checked first because Widen is never undone within a test.
TEST_F(Layout, HiddenControlsAreNeverInView) {
    for (bool wide : {false, true}) {
        if (wide) Widen();
        for (QWidget* w : HiddenControls())
            EXPECT_FALSE(form->rect().intersects(InWindow(w))) << Name(w) << (wide ? " wide" : " narrow");
    }
}

// The buttons are out of view yet still reachable by Tab, and clicking them must have no effect
// whether the port is closed or open.
TEST_F(Layout, HiddenPushButtonsTakeFocusThroughTheTabOrderAndDoNothing) {
    std::set<QWidget*> chain;
    // Walking nextInFocusChain from the form until it comes back round to the form collects every
    // widget in the tab chain exactly once.
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) chain.insert(w);
    for (QPushButton* b : {form->B_FwJump, form->B_FwTx, form->B_GetConfig}) {
        EXPECT_TRUE(b->isEnabled()) << Name(b);
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << Name(b);
        EXPECT_TRUE(chain.count(b)) << Name(b);
        // This first round of clicks runs while the port is still closed.
        b->click();
    }
    // A second round with the port open, so neither port state makes these buttons write, log,
    // show a box, start a job or start Timer1 or Timer3.
    OpenPortDirect();
    for (QPushButton* b : {form->B_FwJump, form->B_FwTx, form->B_GetConfig}) b->click();
    EXPECT_TRUE(fake.port.writes.empty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(fake.boxes.shown.empty());
    EXPECT_EQ(form->TransferJob.JobCode, 0);
    EXPECT_FALSE(form->Timer1->isActive() || form->Timer3->isActive());
}

// ------------------------------------------------------------------ places and sizes

// Every place the design gives, relative to the control's parent, as the user finds the
// window: after the start-up's tidy-up has lifted the arrow controls 3 px.
TEST_F(Layout, EveryControlHasItsDesignPlaceAndSize) {
    // Calling the timer slot directly applies the tidy-up at once, without waiting for Timer5 to
    // fire.
    form->Timer5Timer();
    // What the design fixes of a control: its whole rectangle, its top-left corner (controls
    // sized by their text), its top only (a row of captions), or where a fixed-size
    // caption's text begins.
    enum class Given { Rect, Place, Top, TextAt };
    // For Place, Top and TextAt only the named coordinates of r are compared; the rest of r is
    // ignored.
    struct Case {
        QWidget* w;
        QWidget* parent;
        QRect r;
        Given given = Given::Rect;
    };
    TForm1& f = *form;
    // Builds a zero-size rectangle that carries just a corner for the partial checks.
    const auto place = [](int x, int y) { return QRect(x, y, 0, 0); };
    // Arrow controls are listed 3 px above their edit; for example UD_VEBK at y 17 is ED_VEBK's
    // top of 20 lifted by 3.
    const Case cases[] = {
        // header
        {f.GB_Header, &f, {-1, -6, 560, 152}},
        {f.L_Msg, f.GB_Header, place(5, 10), Given::Place},
        {f.L_Site, f.GB_Header, place(282, 10), Given::Place},
        {f.Log, f.GB_Header, {5, 27, 460, 106}},
        {f.ComboBox1, f.GB_Header, {472, 27, 80, 19}},
        {f.ButtonVCP, f.GB_Header, {472, 52, 80, 80}},
        {f.ProgressBar1, f.GB_Header, {5, 140, 548, 7}},
        // configuration editor
        {f.GB_Config, &f, {5, 147, 548, 592}},
        {f.Label1, f.GB_Config, place(0, 22), Given::Top},
        {f.Label2, f.GB_Config, place(0, 22), Given::Top},
        {f.Label3, f.GB_Config, place(0, 22), Given::Top},
        {f.Label6, f.GB_Config, place(0, 36), Given::Top},
        {f.Label5, f.GB_Config, place(0, 36), Given::Top},
        {f.Label4, f.GB_Config, place(0, 36), Given::Top},
        {f.CB_PING, f.GB_Config, {64, 25, 65, 19}},
        {f.CB_A232, f.GB_Config, {195, 25, 65, 19}},
        {f.CB_B232, f.GB_Config, {325, 25, 65, 19}},
        {f.B_SetConfig, f.GB_Config, {400, 12, 140, 48}},
        {f.B_SetRotaval, f.GB_Config, {5, 55, 50, 15}},
        {f.B_SetDefaults, f.GB_Config, {64, 55, 110, 15}},
        {f.B_RemConfig, f.GB_Config, {195, 55, 170, 15}},
        {f.GB_VMX, f.GB_Config, {10, 78, 249, 150}},
        {f.GB_ACP, f.GB_Config, {268, 78, 270, 73}},
        {f.GB_ACN, f.GB_Config, {268, 155, 270, 73}},
        {f.GB_VCH, f.GB_Config, {10, 238, 249, 150}},
        {f.GB_RPX, f.GB_Config, {268, 238, 270, 150}},
        {f.GB_BGL, f.GB_Config, {10, 398, 249, 183}},
        {f.GB_OSC, f.GB_Config, {268, 398, 270, 183}},
        // production panel
        {f.Cb_Rotaval, &f, {568, 0, 169, 17}},
        {f.Cb_COMAutoClose, &f, {568, 18, 145, 17}},
        {f.GB_ReleaseMode, &f, {560, 35, 289, 592}},
        {f.LogIdList, f.GB_ReleaseMode, {5, 10, 278, 555}},
        {f.L_IdList, f.GB_ReleaseMode, place(5, 570), Given::Place},
        {f.L_Clear, f.GB_ReleaseMode, place(237, 570), Given::Place},
        {f.GroupBox2, &f, {560, 626, 289, 113}},
        {f.Label7, f.GroupBox2, place(5, 16), Given::Place},
        {f.Edit1, f.GroupBox2, {5, 30, 164, 21}},
        {f.Label8, f.GroupBox2, place(5, 60), Given::Place},
        {f.Edit2, f.GroupBox2, {5, 74, 164, 21}},
        {f.Label0, f.GroupBox2, place(176, 38), Given::Place},
        // hidden controls
        {f.B_FwJump, &f, {872, 136, 60, 25}},
        {f.B_FwTx, &f, {872, 168, 60, 25}},
        {f.B_GetConfig, &f, {872, 200, 60, 25}},
        {f.CppWebBrowser1, &f, {872, 16, 209, 113}},
        {f.GB_EBK, &f, {870, 262, 249, 183}},
        {f.L_VEBK, f.GB_EBK, place(10, 23), Given::TextAt},
        {f.ED_VEBK, f.GB_EBK, {190, 20, 32, 20}},
        {f.UD_VEBK, f.GB_EBK, {222, 20 - 3, 16, 24}},
        {f.L_REBK, f.GB_EBK, place(25, 55), Given::TextAt},
        {f.ED_REBK, f.GB_EBK, {190, 52, 32, 21}},
        {f.UD_REBK, f.GB_EBK, place(222, 52 - 3), Given::Place},
        {f.L_TEBK, f.GB_EBK, place(45, 87), Given::TextAt},
        {f.ED_TEBK, f.GB_EBK, {190, 84, 32, 21}},
        {f.UD_TEBK, f.GB_EBK, place(222, 84 - 3), Given::Place},
        {f.GB_EBK_IN, f.GB_EBK, {8, 112, 113, 60}},
        {f.GB_EBK_OUT, f.GB_EBK, {128, 112, 113, 60}},
        {f.CB_EV_EBK_IN, f.GB_EBK_IN, place(5, 15), Given::Place},
        {f.CB_BZ_EBK_IN, f.GB_EBK_IN, place(5, 35), Given::Place},
        {f.CB_EV_EBK_OUT, f.GB_EBK_OUT, place(5, 15), Given::Place},
        {f.CB_BZ_EBK_OUT, f.GB_EBK_OUT, place(5, 35), Given::Place},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.w, nullptr);
        const std::string name = Name(c.w);
        // The parent is checked first, because every geometry in the table is relative to that
        // parent.
        EXPECT_EQ(c.w->parentWidget(), c.parent) << name;
        const QRect g = c.w->geometry();
        switch (c.given) {
            case Given::Rect:
                EXPECT_EQ(g, c.r) << name;
                break;
            case Given::Place:
                EXPECT_EQ(g.topLeft(), c.r.topLeft()) << name;
                break;
            case Given::Top:
                EXPECT_EQ(g.top(), c.r.top()) << name;
                break;
            case Given::TextAt: {
                // A fixed-size caption draws its text where the design's self-sizing label
                // stood; within a pixel, as fonts round.
                const auto* l = qobject_cast<const QLabel*>(c.w);
                ASSERT_NE(l, nullptr) << name;
                // Positions text of its font-metric size inside the label's contents rectangle
                // according to the label's alignment, then shifts it into parent coordinates. For
                // example, with no margins, a right-aligned label 200 px wide holding 60 px of
                // text starts its text at x 140 of the label.
                const QRect text = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                                       l->fontMetrics().size(0, l->text()), l->contentsRect())
                                       .translated(g.topLeft());
                EXPECT_LE((text.topLeft() - c.r.topLeft()).manhattanLength(), 1)
                    << name << " text at " << text.x() << "," << text.y();
                break;
            }
        }
    }
    // The arrow controls of the configuration groups sit as those of the engine-brake group:
    // against the right edge of their edit, 16 by 24, lifted 3 px.
    const std::pair<QLineEdit*, UpDown*> pairs[] = {
        {f.ED_VMX, f.UD_VMX},   {f.ED_TVMX, f.UD_TVMX}, {f.ED_VCH, f.UD_VCH},   {f.ED_TVCH, f.UD_TVCH},
        {f.ED_RPX, f.UD_RPX},   {f.ED_TRPX, f.UD_TRPX}, {f.ED_TOSC, f.UD_TOSC}, {f.ED_XOSC, f.UD_XOSC},
        {f.ED_VBGL, f.UD_VBGL}, {f.ED_RBGL, f.UD_RBGL}, {f.ED_TBGL, f.UD_TBGL}, {f.ED_ACP, f.UD_ACP},
        {f.ED_ACN, f.UD_ACN},   {f.ED_REBK, f.UD_REBK}, {f.ED_TEBK, f.UD_TEBK},
    };
    // Each arrow control must share its edit's parent and sit flush against the edit's right edge,
    // 3 px higher. For example, ED_REBK at x 190, width 32, y 52 gives UD_REBK at (222, 49, 16,
    // 24).
    for (const auto& [e, u] : pairs) {
        EXPECT_EQ(u->parentWidget(), e->parentWidget()) << Name(u);
        EXPECT_EQ(u->geometry(), QRect(e->x() + e->width(), e->y() - 3, 16, 24)) << Name(u);
    }
}

// ------------------------------------------------------------------ timers

TEST_F(Layout, TimersRunAtTheirDesignIntervals) {
    // Design intervals in milliseconds, checked once as created and again after each timer's
    // starter has run.
    struct Case {
        QTimer* timer;
        int ms;
    } cases[] = {{form->Timer1, 500}, {form->Timer2, 50}, {form->Timer3, 100}, {form->Timer4, 1000}, {form->Timer5, 10}};
    for (const Case& c : cases) EXPECT_EQ(c.timer->interval(), c.ms) << Name(c.timer) << " at creation";

    // And as their starters start them: the start-up Timer4 and Timer5, the upload engine
    // Timer1, the read engine Timer3, the operation-mode notice Timer2.
    OpenPortDirect();
    // The job is filled with the write image and its length before TxInit, so the upload starts on
    // a complete configuration block.
    form->TransferJob.JobCode = kCmdConfigBlock;
    form->TransferJob.Data = form->WriteImage.data();
    form->TransferJob.DataLength = static_cast<uint32_t>(form->WriteImage.size());
    form->TxInit();
    form->B_GetConfigClick();
    form->HandleOperationModeNotice();
    for (const Case& c : cases) {
        if (c.timer == form->Timer5 && !c.timer->isActive()) continue;  // its one tick may have come
        EXPECT_TRUE(c.timer->isActive()) << Name(c.timer);
        EXPECT_EQ(c.timer->interval(), c.ms) << Name(c.timer) << " once started";
    }
    // All five are stopped so none fires after the test ends.
    for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4, form->Timer5}) t->stop();
}

// ------------------------------------------------------------------ texts, fonts, colours

TEST_F(Layout, EveryTextFitsItsControl) {
    // Only labels with text are measured; each label's size hint must fit both its width and its
    // height.
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        EXPECT_LE(l->sizeHint().width(), l->width()) << Name(l);
        EXPECT_LE(l->sizeHint().height(), l->height()) << Name(l);
    }
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty()) continue;
        // Push and flat buttons' hints ask for padding beyond their text and frame.
        if (qobject_cast<QCheckBox*>(b)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << Name(b);
        } else {
            // Text advance plus 6 px must fit: a caption 100 px wide needs a button at least 106
            // px wide.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << Name(b);
        }
    }
    for (QGroupBox* g : CaptionedGroups()) {
        const QRect caption = CaptionRect(g);
        // The label must end more than 2 px before the right edge and be at least as wide as the
        // title's bounding box, so the caption is neither clipped nor run into the frame.
        EXPECT_LT(caption.right(), g->width() - 2) << Name(g);
        EXPECT_GE(caption.width(), QFontMetrics(g->font()).boundingRect(g->title()).width()) << Name(g);
    }
}

// Runs once as built and once after the tidy-up, because lifting the arrow controls 3 px could
// push them into a neighbour or out of their group.
TEST_F(Layout, ControlsInsideAContainerNeitherOverlapNorLeaveIt) {
    for (bool lifted : {false, true}) {
        if (lifted) form->Timer5Timer();
        // Titled group boxes are added on top of these four plain containers.
        std::vector<QWidget*> containers = {form.get(), form->GB_Header, form->GB_ReleaseMode, form->GroupBox2};
        for (QGroupBox* g : CaptionedGroups()) containers.push_back(g);
        for (QWidget* c : containers) {
            const QList<QWidget*> kids = c->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (qsizetype i = 0; i < kids.size(); ++i) {
                // The form is exempt from containment, since the production panel and hidden
                // controls lie beyond the narrow window.
                if (c != form.get()) {
                    EXPECT_TRUE(c->rect().contains(kids[i]->geometry())) << Name(kids[i]);
                }
                // Each pair is compared once, in findChildren order; the trim below applies only
                // when GB_ReleaseMode comes before GroupBox2 in that order.
                for (qsizetype j = i + 1; j < kids.size(); ++j) {
                    QRect a = kids[i]->geometry();
                    // The two frames of the production panel share one line.
                    if (kids[i] == form->GB_ReleaseMode && kids[j] == form->GroupBox2) a.setBottom(a.bottom() - 1);
                    EXPECT_FALSE(a.intersects(kids[j]->geometry()))
                        << Name(kids[i]) << " / " << Name(kids[j]) << (lifted ? " lifted" : "");
                }
            }
            // In a captioned group, no direct child may cover the caption.
            if (auto* g = qobject_cast<QGroupBox*>(c)) {
                for (QWidget* k : kids) {
                    EXPECT_FALSE(CaptionRect(g).intersects(k->geometry())) << Name(g) << " caption / " << Name(k);
                }
            }
        }
    }
}

// Captions need bold text, the named family and a 9 px pixel size; inside GB_Config and GB_EBK,
// the bold caption font must not reach the contents.
TEST_F(Layout, GroupCaptionsAreBoldVerdanaAndTheirContentsKeepTheWindowFont) {
    for (QGroupBox* g : CaptionedGroups()) {
        EXPECT_TRUE(g->font().bold()) << Name(g);
        EXPECT_TRUE(g->font().families().contains("Verdana")) << Name(g);
        EXPECT_EQ(g->font().pixelSize(), 9) << Name(g);  // character height 9 px
    }
    for (QGroupBox* g : {form->GB_Config, form->GB_EBK}) {
        for (QWidget* w : g->findChildren<QWidget*>()) {
            // Nested group boxes carry their own caption font, and widgets without an object name
            // are skipped.
            if (qobject_cast<QGroupBox*>(w) || w->objectName().isEmpty()) continue;
            EXPECT_FALSE(w->font().bold()) << Name(w);
            if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QLineEdit*>(w)) {
                EXPECT_TRUE(w->font().families().contains("MS Sans Serif")) << Name(w);
            }
        }
    }
}

// There must be exactly four DropDownList controls, and every row of each must be 13 px high.
TEST_F(Layout, DropDownItemsAre13PixelsHigh) {
    const auto lists = form->findChildren<DropDownList*>();
    ASSERT_EQ(lists.size(), 4);
    // Two fake ports and a forced drop-down give ComboBox1 rows to measure; the loop asserts each
    // list is non-empty.
    fake.port.ports = std::vector<std::string>{"ttyACM0", "ttyS0"};
    form->ComboBox1DropDown();
    for (DropDownList* d : lists) {
        ASSERT_GT(d->count(), 0) << Name(d);
        for (int row = 0; row < d->count(); ++row) EXPECT_EQ(d->view()->sizeHintForRow(row), 13) << Name(d);
    }
}

// Samples of each kind of control stand for the rest of their kind.
TEST_F(Layout, LabelsAreGrayNotesSilverEditsAndLogsBlack) {
    for (QLabel* l : {form->L_VMX, form->L_TOSC2, form->L_ACN, form->Label1, form->L_VEBK})
        EXPECT_EQ(l->palette().color(QPalette::WindowText), kGray) << Name(l);
    for (QLabel* l : {form->Label4, form->Label5, form->Label6})
        EXPECT_EQ(l->palette().color(QPalette::WindowText), kSilver) << Name(l);
    for (QCheckBox* c : {form->CB_BZ_VMX_IN, form->CB_EV_OSC_OUT, form->CB_BZ_ACP, form->CB_BZ_EBK_OUT}) {
        EXPECT_EQ(c->palette().color(QPalette::WindowText), kGray) << Name(c);
        EXPECT_EQ(c->layoutDirection(), Qt::RightToLeft) << Name(c);  // text left of the box
    }
    for (QGroupBox* g : {form->GB_VMX_BZ, form->GB_OSC_OUT, form->GB_EBK_IN})
        EXPECT_EQ(g->palette().color(QPalette::WindowText), kSilver) << Name(g);
    for (QLineEdit* e : {form->ED_VMX, form->ED_REBK, form->Edit1})
        EXPECT_EQ(e->palette().color(QPalette::Text), QColor(0, 0, 0)) << Name(e);
    // Both log views must use bold 12 px text, be read-only and always show a vertical scroll bar.
    for (QTextEdit* t : {form->Log, form->LogIdList}) {
        EXPECT_TRUE(t->font().bold());
        EXPECT_EQ(t->font().pixelSize(), 12);
        EXPECT_TRUE(t->isReadOnly());
        EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    EXPECT_EQ(form->Label0->font().pixelSize(), 40);
    EXPECT_TRUE(form->Label0->font().bold());
    EXPECT_EQ(form->Label0->text().toStdString(), "X");
    EXPECT_TRUE(form->L_Site->font().underline());
    EXPECT_EQ(form->L_Clear->text().toStdString(), "Limpar");
}

// Of the three rate lists only CB_A232 starts disabled, and CONFIGURAR starts disabled as well.
TEST_F(Layout, TheRateListOfTheTrackerIsDisabled) {
    EXPECT_FALSE(form->CB_A232->isEnabled());
    EXPECT_TRUE(form->CB_B232->isEnabled());
    EXPECT_TRUE(form->CB_PING->isEnabled());
    EXPECT_FALSE(form->B_SetConfig->isEnabled());
    EXPECT_EQ(form->B_SetConfig->text().toStdString(), "CONFIGURAR");
    EXPECT_TRUE(form->B_SetRotaval->text().isEmpty());
    EXPECT_TRUE(form->B_SetRotaval->autoRaise());
}

// ------------------------------------------------------------------ glyphs

TEST_F(Layout, TheTwoGlyphsAreDistinctPlugsOnATransparentGround) {
    // ImageList1 must hold exactly two pictures; index 0 is treated as the open glyph and index 1
    // as the closed one.
    ASSERT_EQ(form->ImageList1.size(), 2u);
    const QImage open = form->ImageList1[0].toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage closed = form->ImageList1[1].toImage().convertToFormat(QImage::Format_ARGB32);
    // Each picture is 51 by 51 with transparent top-left and bottom-right corners.
    for (const QImage& img : {open, closed}) {
        EXPECT_EQ(img.size(), QSize(51, 51));
        EXPECT_TRUE(img.hasAlphaChannel());
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(50, 50)), 0);
        int dark = 0, light = 0;
        for (int y = 0; y < 51; ++y)
            for (int x = 0; x < 51; ++x) {
                const QRgb p = img.pixel(x, y);
                // Only fully opaque pixels are counted; grey levels below 96 count as dark and
                // above 200 as light.
                if (qAlpha(p) < 255) continue;
                if (qGray(p) < 96) ++dark;
                if (qGray(p) > 200) ++light;
            }
        EXPECT_GT(dark, 300);  // the plug
        EXPECT_GT(light, 100);  // its outline
    }
    // Same plug, different mark: they differ only in the mark's corner.
    EXPECT_NE(open, closed);
    // Columns 0 to 25 must be identical, so the two pictures may differ only in columns 26 to 50.
    EXPECT_EQ(open.copy(0, 0, 26, 51), closed.copy(0, 0, 26, 51));
}

// ------------------------------------------------------------------ editor fields

TEST_F(Layout, EditorFieldsHaveTheirLimitsStartValuesAndArrowKeys) {
    // One row per edit: its typing limit, its arrow control's range and start position, and
    // whether the arrow keys step it.
    struct Case {
        QLineEdit* edit;
        UpDown* arrows;
        int maxLength, min, max, start;
        bool keys;
    } cases[] = {
        {form->ED_VMX, form->UD_VMX, 3, 1, 250, 120, false},    {form->ED_TVMX, form->UD_TVMX, 2, 0, 20, 5, true},
        {form->ED_VCH, form->UD_VCH, 3, 1, 250, 90, false},     {form->ED_TVCH, form->UD_TVCH, 2, 0, 20, 5, true},
        {form->ED_RPX, form->UD_RPX, 4, 1000, 9999, 4500, false}, {form->ED_TRPX, form->UD_TRPX, 2, 0, 20, 5, true},
        {form->ED_TOSC, form->UD_TOSC, 2, 1, 45, 10, false},    {form->ED_XOSC, form->UD_XOSC, 2, 0, 20, 7, true},
        {form->ED_VBGL, form->UD_VBGL, 3, 1, 250, 40, false},   {form->ED_RBGL, form->UD_RBGL, 4, 300, 1500, 900, true},
        {form->ED_TBGL, form->UD_TBGL, 2, 0, 20, 5, true},      {form->ED_ACP, form->UD_ACP, 3, 1, 255, 11, false},
        {form->ED_ACN, form->UD_ACN, 3, 1, 255, 11, false},     {form->ED_VEBK, form->UD_VEBK, 3, 1, 250, 40, false},
        {form->ED_REBK, form->UD_REBK, 4, 300, 1500, 1200, true}, {form->ED_TEBK, form->UD_TEBK, -1, 0, 20, 5, true},
    };
    // ED_TEBK is expected to report -1 as its typing limit, where every other edit reports 2 to 4.
    for (const Case& c : cases) {
        const std::string name = Name(c.edit);
        EXPECT_EQ(TypingLimitOf(c.edit), c.maxLength) << name;
        EXPECT_EQ(c.arrows->Associate(), c.edit) << name;
        EXPECT_EQ(c.arrows->Min(), c.min) << name;
        EXPECT_EQ(c.arrows->Max(), c.max) << name;
        EXPECT_EQ(c.arrows->Position(), c.start) << name;
        EXPECT_EQ(c.edit->text().toInt(), c.start) << name;  // before the tidy-up empties it
        EXPECT_EQ(c.arrows->ArrowKeys(), c.keys) << name;
        // Only x is compared here, since the 3 px lift is checked in the placement test.
        EXPECT_EQ(c.arrows->x(), c.edit->x() + c.edit->width()) << name;
    }
}

// Every Arrows test starts after the tidy-up, so each edit is empty while its arrows keep their
// start positions.
class Arrows : public Layout {
protected:
    void SetUp() override {
        Layout::SetUp();
        form->Timer5Timer();  // the boxes start empty, as the user finds them
    }
    // Sends only a key press, with no release, delivered synchronously to the edit.
    static void Key(QLineEdit* e, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(e, &press);
    }
    // Returns the arrow control's child tool button of the given arrow type, or nullptr when there
    // is none.
    static QToolButton* Button(UpDown* u, Qt::ArrowType type) {
        for (QToolButton* b : u->findChildren<QToolButton*>())
            if (b->arrowType() == type) return b;
        return nullptr;
    }
    static std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
};

// Empty edits step from the arrows' position: ED_TVMX from 5 up to 6, ED_VCH from 90 down to 89.
TEST_F(Arrows, FromAnEmptyBoxTheyStepFromTheirOwnPosition) {
    form->UD_TVMX->StepUp();
    EXPECT_EQ(Text(form->ED_TVMX), "6");
    form->ED_VCH->clear();
    form->UD_VCH->StepDown();
    EXPECT_EQ(Text(form->ED_VCH), "89");
}

// Typed numbers take precedence: 100 steps to 101 and 17 to 16; after clearing, the position left
// at 16 steps up to 17.
TEST_F(Arrows, TheyStepFromTheNumberInTheBox) {
    form->ED_VMX->setText("100");
    form->UD_VMX->StepUp();
    EXPECT_EQ(Text(form->ED_VMX), "101");
    form->ED_VMX->setText("17");
    form->UD_VMX->StepDown();
    EXPECT_EQ(Text(form->ED_VMX), "16");
    // A box emptied again falls back to the last value the arrows wrote.
    form->ED_VMX->clear();
    form->UD_VMX->StepUp();
    EXPECT_EQ(Text(form->ED_VMX), "17");
}

// An out-of-range number is first pulled to the nearest limit, then stepped. 999 down becomes 250
// then 249; 12 up becomes 1000 then 1001. Text that is not a number, such as "x", falls back to
// the position: 5 up gives 6.
TEST_F(Arrows, TheyStopAtTheLimitsWithoutWrapping) {
    struct Case {
        QLineEdit* edit;
        UpDown* arrows;
        const char* text;
        bool up;
        const char* after;
    } cases[] = {
        {form->ED_VMX, form->UD_VMX, "250", true, "250"},   {form->ED_VMX, form->UD_VMX, "1", false, "1"},
        {form->ED_TVMX, form->UD_TVMX, "0", false, "0"},    {form->ED_TVMX, form->UD_TVMX, "20", true, "20"},
        {form->ED_VMX, form->UD_VMX, "999", false, "249"},  {form->ED_RPX, form->UD_RPX, "12", true, "1001"},
        {form->ED_TVCH, form->UD_TVCH, "x", true, "6"},     {form->ED_ACP, form->UD_ACP, "255", true, "255"},
    };
    // Each row sets its own text first, so earlier rows on the same edit do not change the
    // outcome.
    for (const Case& c : cases) {
        c.edit->setText(c.text);
        c.up ? c.arrows->StepUp() : c.arrows->StepDown();
        EXPECT_EQ(Text(c.edit), c.after) << Name(c.edit) << " from " << c.text;
    }
}

TEST_F(Arrows, TheyWriteNoThousandsSeparator) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    form->ED_RPX->setText("1999");
    form->UD_RPX->StepUp();
    // The previous default locale is restored before the check, so later tests see it unchanged.
    QLocale::setDefault(before);
    EXPECT_EQ(Text(form->ED_RPX), "2000");
}

// Real button clicks go through the same stepping: 10 up to 11, then down twice to 9.
TEST_F(Arrows, ClickingTheArrowButtonsSteps) {
    form->ED_TBGL->setText("10");
    Button(form->UD_TBGL, Qt::UpArrow)->click();
    EXPECT_EQ(Text(form->ED_TBGL), "11");
    Button(form->UD_TBGL, Qt::DownArrow)->click();
    Button(form->UD_TBGL, Qt::DownArrow)->click();
    EXPECT_EQ(Text(form->ED_TBGL), "9");
}

// ED_TVMX allows arrow keys, so Up and Down step 5 to 6 and back down to 4.
TEST_F(Arrows, KeyboardArrowsStepOnlyWhereAllowed) {
    form->ED_TVMX->setText("5");
    Key(form->ED_TVMX, Qt::Key_Up);
    EXPECT_EQ(Text(form->ED_TVMX), "6");
    Key(form->ED_TVMX, Qt::Key_Down);
    Key(form->ED_TVMX, Qt::Key_Down);
    EXPECT_EQ(Text(form->ED_TVMX), "4");

    // ED_VMX does not allow them: both keys leave "100" in the edit and the position at its start
    // value of 120.
    form->ED_VMX->setText("100");
    Key(form->ED_VMX, Qt::Key_Up);
    Key(form->ED_VMX, Qt::Key_Down);
    EXPECT_EQ(Text(form->ED_VMX), "100");
    EXPECT_EQ(form->UD_VMX->Position(), 120);
}

// ------------------------------------------------------------------ handlers bound to controls

// What each bound handler leaves behind, so that a click shows which handler it ran.
enum Effect : unsigned {
    // Each effect has its own bit, so a click that runs two handlers shows both bits.
    kDefaultsFilled = 1 << 0,  // B_SetDefaultsClick
    kRotavalFilled = 1 << 1,   // B_SetRotavalClick
    kConfigWritten = 1 << 2,   // B_SetConfigClick
    kRemoteListed = 1 << 3,    // B_RemConfigClick
    kIdListCleared = 1 << 4,   // L_ClearClick
    kUsbBoxEmptied = 1 << 5,   // Label7Click, Label0Click
    kQrBoxEmptied = 1 << 6,    // Label8Click, Label0Click
    kPortsReread = 1 << 7,     // ComboBox1DropDown
};

// Joins the names of the set bits in table order with commas; zero gives "nothing". For example,
// kUsbBoxEmptied | kQrBoxEmptied gives "USB box emptied, QR code box emptied", which makes a
// mismatch readable in the failure output.
std::string EffectNames(unsigned effects) {
    static const std::pair<unsigned, const char*> names[] = {
        {kDefaultsFilled, "defaults filled"}, {kRotavalFilled, "Rotaval filled"},
        {kConfigWritten, "configuration written"}, {kRemoteListed, "remote commands listed"},
        {kIdListCleared, "identifier list cleared"}, {kUsbBoxEmptied, "USB box emptied"},
        {kQrBoxEmptied, "QR code box emptied"}, {kPortsReread, "ports read again"}};
    std::string out;
    for (const auto& [bit, name] : names)
        if (effects & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "nothing" : out;
}

// The control is held as a getter, because parameters are built before any fixture or form exists.
struct BindingCase {
    const char* name;
    std::function<QWidget*(TForm1&)> control;
    unsigned effects;
};

// Lets the test framework print a parameter by its name.
void PrintTo(const BindingCase& c, std::ostream* os) { *os << c.name; }

// A click on the control itself, through its widget, runs its handler and no other.
class Bindings : public Layout, public ::testing::WithParamInterface<BindingCase> {
protected:
    // Builds a state in which every effect bit is absent, so a single click can only add bits.
    void SetUp() override {
        Layout::SetUp();
        form->Timer5Timer();
        // Moving Timer1 to Timer4 to a one-day interval keeps any of them from firing during a
        // test.
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4}) t->setInterval(24 * 3600 * 1000);
        // Widening and showing the window put the panel labels where a real mouse click can reach
        // them.
        Widen();
        form->show();
        OpenPortDirect();
        // An editor that holds neither preset, with CONFIGURAR enabled.
        custom = kDefaultPresetFields;
        // PING 15 and VMX 77 over the default fields keep the editor from matching either preset.
        custom.PING = 15;
        custom.VMX = 77;
        ShowConfigFields(*form, custom);
        form->B_SetConfig->setEnabled(true);
        // A listed unit in the USB box, a scanned code in the other.
        DeviceInfo unit;
        unit.HardwareType = 41;
        unit.FirmwareMajor = 2;
        unit.FirmwareMinor = 43;
        unit.UnitId[0] = 0xA1;
        form->LogUnitId(unit);
        form->Edit2->setText("0123456789ABCDEF01234567");
        // A stale port list; the system has other ports now.
        form->ComboBox1->clear();
        form->ComboBox1->addItems({"ttyOLD0", "ttyOLD1"});
        form->ComboBox1->SetItemIndex(1);
        // The fake ports are listed out of order; Observed counts a reread only when the box then
        // reads ttyA, ttyB.
        fake.port.ports = std::vector<std::string>{"ttyB", "ttyA"};
        QApplication::processEvents();
        // Checks the baseline: with no click yet, no effect may be observed.
        ASSERT_EQ(EffectNames(Observed()), "nothing");
    }
    void TearDown() override {
        // Closes any popup the ComboBox1 case opened before the base teardown runs.
        form->ComboBox1->hidePopup();
        Layout::TearDown();
    }

    // Reads every effect back from visible state rather than from which handler was called.
    unsigned Observed() const {
        unsigned e = 0;
        const auto shown = FieldsForWrite(ReadEditorValues(*form));
        // FieldsForWrite returns a variant, and only its ConfigFields alternative is compared with
        // the two presets.
        if (const auto* fields = std::get_if<ConfigFields>(&shown)) {
            if (*fields == kDefaultPresetFields) e |= kDefaultsFilled;
            if (*fields == kRotavalPresetFields) e |= kRotavalFilled;
        }
        for (const auto& w : fake.port.writes)
            if (w.size() > 2 && w[2] == kCmdConfigBlock) e |= kConfigWritten;
        for (const std::string& line : LogLines())
            if (line == "Comandos de configuração remota:") e |= kRemoteListed;
        if (form->LogIdList->document()->isEmpty()) e |= kIdListCleared;
        if (form->Edit1->text().isEmpty()) e |= kUsbBoxEmptied;
        if (form->Edit2->text().isEmpty()) e |= kQrBoxEmptied;
        QStringList items;
        for (int i = 0; i < form->ComboBox1->count(); ++i) items << form->ComboBox1->itemText(i);
        // Both the order and the selected index must match, so the stale list or its old index 1
        // does not count.
        if (items == QStringList{"ttyA", "ttyB"} && form->ComboBox1->ItemIndex() == 0) e |= kPortsReread;
        return e;
    }

    ConfigFields custom;
};

TEST_P(Bindings, AClickOnTheControlRunsItsOwnHandler) {
    QWidget* control = GetParam().control(*form);
    // Asserting that the control is visible and enabled first makes an unreachable control fail
    // here rather than as a wrong effect.
    ASSERT_TRUE(control->isVisibleTo(form.get()));
    ASSERT_TRUE(control->isEnabled());
    // A real left click at the control's centre; processEvents then runs any work the click
    // queued.
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
    QApplication::processEvents();
    // Comparing names rather than bits shows in the failure message exactly which effects
    // appeared.
    EXPECT_EQ(EffectNames(Observed()), EffectNames(GetParam().effects));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, Bindings,
    ::testing::Values(
        BindingCase{"B_SetConfig", [](TForm1& f) -> QWidget* { return f.B_SetConfig; }, kConfigWritten},
        BindingCase{"B_SetDefaults", [](TForm1& f) -> QWidget* { return f.B_SetDefaults; }, kDefaultsFilled},
        BindingCase{"B_SetRotaval", [](TForm1& f) -> QWidget* { return f.B_SetRotaval; }, kRotavalFilled},
        BindingCase{"B_RemConfig", [](TForm1& f) -> QWidget* { return f.B_RemConfig; }, kRemoteListed},
        BindingCase{"L_Clear", [](TForm1& f) -> QWidget* { return f.L_Clear; }, kIdListCleared},
        BindingCase{"Label0", [](TForm1& f) -> QWidget* { return f.Label0; }, kUsbBoxEmptied | kQrBoxEmptied},
        BindingCase{"Label7", [](TForm1& f) -> QWidget* { return f.Label7; }, kUsbBoxEmptied},
        BindingCase{"Label8", [](TForm1& f) -> QWidget* { return f.Label8; }, kQrBoxEmptied},
        // A click on the list opens its popup, which reads the ports again first.
        BindingCase{"ComboBox1", [](TForm1& f) -> QWidget* { return f.ComboBox1; }, kPortsReread}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ as the user sees it

// Set ORVEL_SCREENSHOT_DIR to keep the pictures (narrow.png, wide.png).
TEST_F(Layout, TheWideWindowDrawsTheIdentifierListBesideTheEditor) {
    // The narrow picture is grabbed after the tidy-up and show, before Widen changes the size.
    form->Timer5Timer();
    form->show();
    const QImage narrow = form->grab().toImage();
    Widen();
    // An immediately invoked lambda builds the unit that LogUnitId adds to the identifier list.
    form->LogUnitId([] {
        DeviceInfo d;
        d.HardwareType = 4;
        d.FirmwareMajor = 2;
        d.FirmwareMinor = 43;
        d.UnitId[0] = 0x0012ABCD;
        d.UnitId[1] = 0x55AA55AA;
        d.UnitId[2] = 0x00000001;
        return d;
    }());
    QApplication::processEvents();
    const QImage wide = form->grab().toImage();
    // Pictures are saved only when the variable is set and non-empty; otherwise nothing is
    // written.
    if (const QByteArray dir = qgetenv("ORVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        narrow.save(QString::fromLocal8Bit(dir) + "/narrow.png");
        wide.save(QString::fromLocal8Bit(dir) + "/wide.png");
    }
    EXPECT_EQ(narrow.size(), QSize(557, 742));
    EXPECT_EQ(wide.size(), QSize(853, 742));
    // The list's white page lies where the narrow window ended.
    const QPoint inList = InWindow(form->LogIdList).center();
    // The centre of LogIdList in window coordinates must be painted in the list's Base colour.
    EXPECT_EQ(QColor(wide.pixel(inList)), form->LogIdList->palette().color(QPalette::Base));
    // The header reads the same in both.
    EXPECT_EQ(narrow.copy(0, 0, 557, 140), wide.copy(0, 0, 557, 140));
}

}  // namespace
}  // namespace orvel::testing
