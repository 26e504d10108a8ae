/*
 * Checks the read-back step that judges an image just read from the unit. An image that passes the
 * current mode's checks is kept and shown in the editor. Otherwise, that mode's preset, default or
 * Rotaval, is logged in red and queued for writing, and DeviationCount holds the number of failed
 * checks. ReadBackOf recreates what the read engine leaves behind, so no port traffic is involved.
 * ShowFieldsTest checks ShowConfigFields alone: option digits over their limit, values missing
 * from a list, and numbers longer than the typing limit.
 */
#include <functional>

#include "config/conformance.h"
#include "config/editor_controls.h"
#include "config/field_validation.h"
#include "config_fixture.h"

namespace orvel::testing {
namespace {

// The change runs on a copy, so the shared preset stays intact. BuiltImage encodes the changed
// fields afresh, so only the changed field is off.
Image WithFields(const ConfigFields& base, const std::function<void(ConfigFields&)>& change) {
    ConfigFields f = base;
    change(f);
    return BuiltImage(f);
}

// Overwrites one byte after building, so checks over the whole image, such as the magic at 3 or
// the SUM24 byte at 38, see a single corrupt byte. `at` must lie inside the image.
Image WithByte(const ConfigFields& base, size_t at, uint8_t value) {
    Image img = BuiltImage(base);
    img[at] = value;
    return img;
}

// An accepted image in which every field holds a value of its own, port A at 115200 as it
// must be: a field shown in another field's box changes the image rebuilt from the editor.
ConfigFields AllFieldsDiffer() {
    ConfigFields f;
    f.PING = 45;
    // Rates are stored in hundreds: 192 shows as "19200", so 1152 is 115200 and 576 is 57600.
    f.A232 = 1152;
    f.B232 = 576;
    f.ACP = 17;
    f.ACN = 23;
    // Option bytes hold two decimal digits, tens for the buzzer and units for the event: 1
    // Entrada, 2 Saída, 3 both, 4 Durante. ACP and ACN have one box per digit.
    f.OPT_ACP = 1;   // event only
    f.OPT_ACN = 10;  // buzzer only
    f.OPT_VMX = 12;  // buzzer "Entrada", event "Saída"
    f.VMX = 111;
    f.TVMX = 14;
    f.OPT_VCH = 21;  // buzzer "Saída", event "Entrada"
    f.VCH = 97;
    f.TVCH = 19;
    f.OPT_RPX = 33;  // buzzer "Entrada" and "Saída", both events
    f.RPX = 5123;
    f.TRPX = 27;
    f.OPT_OSC = 40;  // buzzer "Durante", no event
    f.TOSC = 44;
    f.XOSC = 8;
    f.OPT_BGL = 42;  // buzzer "Durante", event "Saída"
    f.VBGL = 61;
    f.RBGL = 777;
    f.TBGL = 29;
    return f;
}

class ReadBackTest : public ConfigFormTest {
protected:
    // As the read engine leaves things: lists emptied, the image in ReadImage.
    void ReadBackOf(const Image& image, bool rotaval) {
        // The mode is read from the checkbox, so it is set before ReadBack runs.
        form->Cb_Rotaval->setChecked(rotaval);
        form->CB_PING->SetItemIndex(-1);
        form->CB_A232->SetItemIndex(-1);
        form->CB_B232->SetItemIndex(-1);
        form->WorkArea.ReadImage = image;
        form->ReadBack();
    }
};

TEST_F(ReadBackTest, ImagesAreKeptOrReplacedByThePresetOfTheirMode) {
    const ConfigFields& def = kDefaultPresetFields;
    const ConfigFields& rot = kRotavalPresetFields;
    struct Case {
        const char* what;
        Image image;
        bool rotaval;
        uint32_t deviations;
        const ConfigFields* written;  // nullptr: kept
        bool rebuilds = true;         // kept, and the editor rebuilds exactly the image read
    } cases[] = {
        {"default image, normal mode", BuiltImage(def), false, 0, nullptr},
        {"every field a value of its own, normal mode", BuiltImage(AllFieldsDiffer()), false, 0, nullptr},
        {"Rotaval image, normal mode", BuiltImage(rot), false, 0, nullptr},
        {"Rotaval image, Rotaval mode", BuiltImage(rot), true, 0, nullptr},
        {"default image, Rotaval mode", BuiltImage(def), true, 18, &rot},
        {"port A at 19200, normal mode", WithFields(def, [](ConfigFields& f) { f.A232 = 192; }), false, 1, &def},
        {"port A at 19200, Rotaval mode", WithFields(rot, [](ConfigFields& f) { f.A232 = 192; }), true, 1, &rot},
        {"port A outside the table", WithFields(def, [](ConfigFields& f) { f.A232 = 0; }), false, 2, &def},
        {"magic CA FE F0 DB", WithByte(def, 3, 0xDB), false, 1, &def},
        {"wrong SUM24, Rotaval mode", WithByte(rot, 38, 0x89), true, 1, &rot},
        {"OPT_VMX 50", WithFields(def, [](ConfigFields& f) { f.OPT_VMX = 50; }), false, 1, &def},
        {"OPT_VMX 45", WithFields(def, [](ConfigFields& f) { f.OPT_VMX = 45; }), false, 1, &def},
        {"OPT_ACP 2", WithFields(def, [](ConfigFields& f) { f.OPT_ACP = 2; }), false, 1, &def},
        {"OPT_ACN 20", WithFields(def, [](ConfigFields& f) { f.OPT_ACN = 20; }), false, 1, &def},
        {"PING 0", WithFields(def, [](ConfigFields& f) { f.PING = 0; }), false, 1, &def},
        {"PING 61", WithFields(def, [](ConfigFields& f) { f.PING = 61; }), false, 1, &def},
        {"B232 outside the table", WithFields(def, [](ConfigFields& f) { f.B232 = 1153; }), false, 1, &def},
        {"B232 0", WithFields(def, [](ConfigFields& f) { f.B232 = 0; }), false, 1, &def},
        // Event digit 4 is over the limit 3 of the five conditions.
        {"OPT_VMX 34", WithFields(def, [](ConfigFields& f) { f.OPT_VMX = 34; }), false, 1, &def},
        {"OPT_VCH 34", WithFields(def, [](ConfigFields& f) { f.OPT_VCH = 34; }), false, 1, &def},
        {"OPT_RPX 34", WithFields(def, [](ConfigFields& f) { f.OPT_RPX = 34; }), false, 1, &def},
        {"OPT_OSC 34", WithFields(def, [](ConfigFields& f) { f.OPT_OSC = 34; }), false, 1, &def},
        {"OPT_BGL 34", WithFields(def, [](ConfigFields& f) { f.OPT_BGL = 34; }), false, 1, &def},
        {"VMX 200 is shown, not judged", WithFields(def, [](ConfigFields& f) { f.VMX = 200; }), false, 0, nullptr,
         /*rebuilds=*/false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture built only the first window, so SetUp is called by hand. Each case then
        // starts with an empty log and an idle TransferJob.
        form.reset();  // a fresh window per case
        ConfigFormTest::SetUp();
        ReadBackOf(c.image, c.rotaval);
        EXPECT_EQ(form->DeviationCount, c.deviations);
        const std::vector<std::string> log = LogLines();
        if (!c.written) {
            EXPECT_EQ(log, std::vector<std::string>{"Leitura da configuração interna concluída!"});
            EXPECT_TRUE(form->B_SetConfig->isEnabled());
            EXPECT_EQ(form->TransferJob.JobCode, 0);
            EXPECT_EQ(form->WorkArea.ReadImage, c.image);
            // Every field in its own box: the editor gives back exactly the image read.
            const auto shown = FieldsForWrite(ReadEditorValues(*form));
            // Skipped where rebuilds is false: VMX 200 is shown as read, but the round trip is not
            // expected to hold. With AllFieldsDiffer, any two swapped boxes would make the fields
            // differ.
            if (c.rebuilds) {
                ASSERT_TRUE(std::holds_alternative<ConfigFields>(shown)) << std::get<FieldFault>(shown).message;
                EXPECT_EQ(std::get<ConfigFields>(shown), DecodeConfigImage(c.image));
                EXPECT_EQ(BuiltImage(std::get<ConfigFields>(shown)), c.image);
            }
            continue;
        }
        const std::vector<std::string> expected = {
            "Configuração inválida!",
            c.rotaval ? "Preparando configuração Rotaval..." : "Preparando configuração padrão..."};
        EXPECT_EQ(log, expected);
        // Keeps LogLineColor from asking for lines that are not there; the short log has already
        // failed above.
        if (log.size() < expected.size()) continue;  // no lines to look at
        EXPECT_EQ(LogLineColor(0), QColor(255, 0, 0));
        EXPECT_EQ(LogLineColor(1), QColor(255, 0, 0));
        // When the image is replaced, B_SetConfig stays disabled and the queued job is the mode's
        // preset.
        EXPECT_FALSE(form->B_SetConfig->isEnabled());
        ExpectConfigJobFor(*c.written);
    }
}

// Rotaval mode compares every field with the preset, an option byte digit by digit: the
// Rotaval image with exactly one of them off its reference has exactly one deviation.
TEST_F(ReadBackTest, RotavalModeCountsEachComparedFieldOffItsReferenceOnce) {
    using Change = void (*)(ConfigFields&);
    struct Case {
        const char* field;
        Change change;
        uint32_t normalModeDeviations = 0;  // the changed image is kept in normal mode
    } cases[] = {
        {"PING", [](ConfigFields& f) { f.PING = 90; }},
        {"B232", [](ConfigFields& f) { f.B232 = 576; }},
        {"ACP", [](ConfigFields& f) { f.ACP = 12; }},
        {"ACN", [](ConfigFields& f) { f.ACN = 10; }},
        {"OPT_ACP buzzer digit", [](ConfigFields& f) { f.OPT_ACP = 11; }},
        {"OPT_ACP event digit", [](ConfigFields& f) { f.OPT_ACP = 0; }},
        {"OPT_ACN buzzer digit", [](ConfigFields& f) { f.OPT_ACN = 11; }},
        {"OPT_ACN event digit", [](ConfigFields& f) { f.OPT_ACN = 0; }},
        {"OPT_VMX buzzer digit", [](ConfigFields& f) { f.OPT_VMX = 13; }},
        {"OPT_VMX event digit", [](ConfigFields& f) { f.OPT_VMX = 1; }},
        {"VMX", [](ConfigFields& f) { f.VMX = 101; }},
        {"TVMX", [](ConfigFields& f) { f.TVMX = 11; }},
        {"OPT_VCH buzzer digit", [](ConfigFields& f) { f.OPT_VCH = 23; }},
        {"OPT_VCH event digit", [](ConfigFields& f) { f.OPT_VCH = 2; }},
        {"VCH", [](ConfigFields& f) { f.VCH = 81; }},
        {"TVCH", [](ConfigFields& f) { f.TVCH = 9; }},
        {"OPT_RPX buzzer digit", [](ConfigFields& f) { f.OPT_RPX = 43; }},
        {"OPT_RPX event digit", [](ConfigFields& f) { f.OPT_RPX = 0; }},
        {"RPX", [](ConfigFields& f) { f.RPX = 4501; }},
        {"TRPX", [](ConfigFields& f) { f.TRPX = 6; }},
        {"OPT_OSC buzzer digit", [](ConfigFields& f) { f.OPT_OSC = 33; }},
        {"OPT_OSC event digit", [](ConfigFields& f) { f.OPT_OSC = 1; }},
        {"TOSC", [](ConfigFields& f) { f.TOSC = 2; }},
        {"XOSC", [](ConfigFields& f) { f.XOSC = 8; }},
        {"OPT_BGL buzzer digit", [](ConfigFields& f) { f.OPT_BGL = 13; }},
        {"OPT_BGL event digit", [](ConfigFields& f) { f.OPT_BGL = 2; }},
        {"VBGL", [](ConfigFields& f) { f.VBGL = 41; }},
        {"RBGL", [](ConfigFields& f) { f.RBGL = 901; }},
        {"TBGL", [](ConfigFields& f) { f.TBGL = 4; }},
        // Port A is tested in both modes, once.
        {"A232", [](ConfigFields& f) { f.A232 = 192; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case changes one field, or one digit of an option byte, of the Rotaval preset.
        ConfigFields changed = kRotavalPresetFields;
        c.change(changed);
        // Guards the table: a change equal to the preset's value would count no deviation.
        ASSERT_NE(changed, kRotavalPresetFields);
        const Image image = BuiltImage(changed);
        // Normal mode finds none of these values at fault, except port A at 19200, whose count the
        // case holds.
        EXPECT_EQ(CountDeviations(DecodeConfigImage(image), false), c.normalModeDeviations);
        // The same window serves every case, so the log is cleared to compare only this case's
        // lines.
        form->Log->clear();
        ReadBackOf(image, /*rotaval=*/true);
        EXPECT_EQ(form->DeviationCount, 1u);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"Configuração inválida!", "Preparando configuração Rotaval..."}));
        // The Rotaval preset is queued whichever field was off.
        ExpectConfigJobFor(kRotavalPresetFields);
    }
}

TEST_F(ReadBackTest, AnImageThatFailsTheAcceptanceTestIsNotDecoded) {
    ConfigFields f = kDefaultPresetFields;
    f.ACP = 99;
    Image img = BuiltImage(f);
    // Byte 3 breaks the magic, so the image fails before its fields are shown.
    img[3] = 0xDB;
    QStringList acpTexts;
    // Records every text ED_ACP takes during the read-back; 99 would appear if the rejected image
    // had been shown before the preset.
    QObject::connect(form->ED_ACP, &QLineEdit::textChanged, [&](const QString& t) { acpTexts << t; });
    ReadBackOf(img, false);
    EXPECT_EQ(acpTexts, QStringList{"11"});  // only the preset's value
}

class ShowFieldsTest : public ConfigFormTest {};

TEST_F(ShowFieldsTest, AnOptionDigitOverItsLimitLeavesOnlyItsOwnBoxesAlone) {
    form->B_SetDefaultsClick();  // speed: buzzer and event "Entrada" ticked
    form->CB_EV_VMX_OUT->setChecked(true);
    form->CB_EV_ACP->setChecked(true);
    ConfigFields f = kDefaultPresetFields;
    f.OPT_VMX = 50;  // buzzer digit 5 over 4, event digit 0
    f.OPT_ACP = 2;   // buzzer digit 0, event digit 2 over 1
    ShowConfigFields(*form, f);
    // VMX's buzzer boxes keep what the defaults gave (in ticked) and ACP's event box keeps its
    // tick. The digits within limit clear their own boxes: VMX events and ACP's buzzer.
    EXPECT_TRUE(form->CB_BZ_VMX_IN->isChecked());
    EXPECT_FALSE(form->CB_BZ_VMX_OUT->isChecked());
    EXPECT_FALSE(form->CB_BZ_VMX_WH->isChecked());
    EXPECT_FALSE(form->CB_EV_VMX_IN->isChecked());
    EXPECT_FALSE(form->CB_EV_VMX_OUT->isChecked());
    EXPECT_FALSE(form->CB_BZ_ACP->isChecked());
    EXPECT_TRUE(form->CB_EV_ACP->isChecked());
}

TEST_F(ShowFieldsTest, EveryBoxEndsShowingItsBitAfterTheRulesHaveRun) {
    struct Case {
        uint8_t option;
        bool before[3];  // in, out, wh
        bool after[5];   // bz in, out, wh, ev in, out
    } cases[] = {
        {40, {true, true, false}, {false, false, true, false, false}},
        {33, {false, false, true}, {true, true, false, true, true}},
        {12, {false, false, true}, {true, false, false, false, true}},
        {21, {true, false, false}, {false, true, false, true, false}},
        {0, {true, true, false}, {false, false, false, false, false}},
    };
    // Starting states are set with signals blocked, so no box handler reacts to the setup; only
    // ShowConfigFields moves the boxes.
    for (const Case& c : cases) {
        const ConditionBoxes b = BoxesOf(*form, Condition::RPX);
        for (auto [box, on] : {std::pair{b.bzIn, c.before[0]}, {b.bzOut, c.before[1]}, {b.bzWh, c.before[2]}}) {
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
        ConfigFields f = kDefaultPresetFields;
        f.OPT_RPX = c.option;
        ShowConfigFields(*form, f);
        const bool got[5] = {b.bzIn->isChecked(), b.bzOut->isChecked(), b.bzWh->isChecked(), b.evIn->isChecked(),
                             b.evOut->isChecked()};
        // int{} prints the option as a number rather than as a character.
        EXPECT_TRUE(std::equal(got, got + 5, c.after)) << int{c.option};
    }
}

TEST_F(ShowFieldsTest, ListsShowTheMatchingEntryOrStayAsTheyWere) {
    ConfigFields f = kDefaultPresetFields;
    f.PING = 0;
    f.A232 = 192;
    ShowConfigFields(*form, f);
    // 0 is not among the ping entries, so the list keeps the empty selection it had.
    EXPECT_EQ(form->CB_PING->ItemIndex(), -1);
    EXPECT_EQ(form->CB_A232->currentText(), "19200");
    // B232 is unchanged; the default preset's value shows as 19200.
    EXPECT_EQ(form->CB_B232->currentText(), "19200");
    // The two deviations are PING 0 and port A at 19200.
    EXPECT_EQ(CountDeviations(f, false), 2u);
}

TEST_F(ShowFieldsTest, NumbersLongerThanATechnicianMayTypeAreShownWhole) {
    ConfigFields f = kDefaultPresetFields;
    f.TVMX = 100;
    f.TOSC = 255;
    f.RPX = 12000;
    f.RBGL = 65535;
    f.ACP = 7;
    ShowConfigFields(*form, f);
    EXPECT_EQ(form->ED_TVMX->text(), "100");
    EXPECT_EQ(form->ED_TOSC->text(), "255");
    EXPECT_EQ(form->ED_RPX->text(), "12000");
    EXPECT_EQ(form->ED_RBGL->text(), "65535");
    EXPECT_EQ(form->ED_ACP->text(), "7");
    // Fields left unchanged keep the default preset's text.
    EXPECT_EQ(form->ED_VMX->text(), "120");
    // What a technician may type is still limited as before.
    EXPECT_EQ(TypingLimitOf(form->ED_TVMX), 2);
    EXPECT_EQ(TypingLimitOf(form->ED_RPX), 4);
}

}  // namespace
}  // namespace orvel::testing
