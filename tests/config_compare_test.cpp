// Comparing configurations on their decoded fields, and their text form.
#include <gtest/gtest.h>

#include <set>

#include "config/config_compare.h"

namespace orvel {
namespace {

using F = CompareField;

// Describes one case for the single-field test. `change` edits a copy of the default preset.
// `field` is the only row expected back. `defaultText` and `changedText` are the two sides as the
// editor would show them. `applicable` is the flag expected on that row; it is false in every case
// whose changed value is off its list or an option digit over its limit.
struct OneFieldCase {
    const char* what;
    void (*change)(ConfigFields&);
    F field;
    const char* defaultText;
    const char* changedText;
    bool applicable;
};

// Each field alone, away from the default preset: exactly that field differs.
const OneFieldCase kOneField[] = {
    {"PING in its list", [](ConfigFields& f) { f.PING = 60; }, F::PING, "180", "60", true},
    {"PING outside its list", [](ConfigFields& f) { f.PING = 61; }, F::PING, "180", "61 (fora da lista)", false},
    {"A232 in its list", [](ConfigFields& f) { f.A232 = 192; }, F::A232, "115200", "19200", true},
    {"A232 outside its list", [](ConfigFields& f) { f.A232 = 100; }, F::A232, "115200", "10000 (fora da lista)", false},
    {"B232 in its list", [](ConfigFields& f) { f.B232 = 96; }, F::B232, "19200", "9600", true},
    {"B232 outside its list", [](ConfigFields& f) { f.B232 = 0; }, F::B232, "19200", "0 (fora da lista)", false},
    {"ACP", [](ConfigFields& f) { f.ACP = 12; }, F::ACP, "11", "12", true},
    {"ACN", [](ConfigFields& f) { f.ACN = 200; }, F::ACN, "11", "200", true},
    {"ACP buzzer digit", [](ConfigFields& f) { f.OPT_ACP = 1; }, F::BZ_ACP, "marcado", "desmarcado", true},
    {"ACP event digit", [](ConfigFields& f) { f.OPT_ACP = 10; }, F::EV_ACP, "marcado", "desmarcado", true},
    {"ACP event digit over its limit", [](ConfigFields& f) { f.OPT_ACP = 12; }, F::EV_ACP, "marcado", "2 (inválido)",
     false},
    {"ACN buzzer digit", [](ConfigFields& f) { f.OPT_ACN = 1; }, F::BZ_ACN, "marcado", "desmarcado", true},
    {"ACN event digit", [](ConfigFields& f) { f.OPT_ACN = 10; }, F::EV_ACN, "marcado", "desmarcado", true},
    {"VMX buzzer digit", [](ConfigFields& f) { f.OPT_VMX = 31; }, F::BZ_VMX, "Entrada", "Entrada + Saída", true},
    {"VMX buzzer during", [](ConfigFields& f) { f.OPT_VMX = 41; }, F::BZ_VMX, "Entrada", "Durante", true},
    {"VMX buzzer digit over its limit", [](ConfigFields& f) { f.OPT_VMX = 51; }, F::BZ_VMX, "Entrada", "5 (inválido)",
     false},
    {"VMX event digit", [](ConfigFields& f) { f.OPT_VMX = 13; }, F::EV_VMX, "Entrada", "Entrada + Saída", true},
    {"VMX event digit off", [](ConfigFields& f) { f.OPT_VMX = 10; }, F::EV_VMX, "Entrada", "nenhum", true},
    {"VMX event digit over its limit", [](ConfigFields& f) { f.OPT_VMX = 14; }, F::EV_VMX, "Entrada", "4 (inválido)",
     false},
    {"VMX", [](ConfigFields& f) { f.VMX = 200; }, F::VMX, "120", "200", true},
    {"TVMX", [](ConfigFields& f) { f.TVMX = 0; }, F::TVMX, "5", "0", true},
    {"VCH buzzer digit", [](ConfigFields& f) { f.OPT_VCH = 21; }, F::BZ_VCH, "Entrada", "Saída", true},
    {"VCH event digit", [](ConfigFields& f) { f.OPT_VCH = 12; }, F::EV_VCH, "Entrada", "Saída", true},
    {"VCH", [](ConfigFields& f) { f.VCH = 91; }, F::VCH, "90", "91", true},
    {"TVCH", [](ConfigFields& f) { f.TVCH = 6; }, F::TVCH, "5", "6", true},
    {"RPX buzzer digit", [](ConfigFields& f) { f.OPT_RPX = 1; }, F::BZ_RPX, "Entrada", "nenhum", true},
    {"RPX event digit", [](ConfigFields& f) { f.OPT_RPX = 19; }, F::EV_RPX, "Entrada", "9 (inválido)", false},
    {"RPX", [](ConfigFields& f) { f.RPX = 65535; }, F::RPX, "4500", "65535", true},
    {"TRPX", [](ConfigFields& f) { f.TRPX = 255; }, F::TRPX, "5", "255", true},
    {"OSC buzzer digit", [](ConfigFields& f) { f.OPT_OSC = 71; }, F::BZ_OSC, "Entrada", "7 (inválido)", false},
    {"OSC event digit", [](ConfigFields& f) { f.OPT_OSC = 13; }, F::EV_OSC, "Entrada", "Entrada + Saída", true},
    {"TOSC", [](ConfigFields& f) { f.TOSC = 45; }, F::TOSC, "6", "45", true},
    {"XOSC", [](ConfigFields& f) { f.XOSC = 8; }, F::XOSC, "7", "8", true},
    {"BGL buzzer digit", [](ConfigFields& f) { f.OPT_BGL = 1; }, F::BZ_BGL, "Entrada", "nenhum", true},
    {"BGL event digit", [](ConfigFields& f) { f.OPT_BGL = 12; }, F::EV_BGL, "Entrada", "Saída", true},
    {"VBGL", [](ConfigFields& f) { f.VBGL = 41; }, F::VBGL, "40", "41", true},
    {"RBGL", [](ConfigFields& f) { f.RBGL = 1000; }, F::RBGL, "900", "1000", true},
    {"TBGL", [](ConfigFields& f) { f.TBGL = 30; }, F::TBGL, "5", "30", true},
};

TEST(ConfigCompare, EachFieldAloneDiffersAloneWithItsValuesAsTheEditorShowsThem) {
    // The default side is built once and shared; every case compares against this same view.
    const ConfigView defaults = ViewOfImage(kDefaultPresetFields);
    for (const OneFieldCase& c : kOneField) {
        // Each case starts from a fresh copy of the preset, so one case's change cannot leak into
        // the next.
        ConfigFields changed = kDefaultPresetFields;
        c.change(changed);
        // The default preset sits on the editor side and the changed image on the other, so
        // `editorText` carries the preset's text and `otherText` the changed one.
        const auto diffs = CompareConfigs(defaults, ViewOfImage(changed));
        // The case's own name is streamed into each failure so the failing row of the table is
        // identified. Being an ASSERT, a wrong count stops the whole loop at that case.
        ASSERT_EQ(diffs.size(), 1u) << c.what;
        EXPECT_EQ(diffs[0].field, c.field) << c.what;
        // The row's name must be exactly the one `CompareFieldName` gives for the field, not a
        // text of its own.
        EXPECT_EQ(diffs[0].name, CompareFieldName(c.field)) << c.what;
        EXPECT_EQ(diffs[0].editorText, c.defaultText) << c.what;
        EXPECT_EQ(diffs[0].otherText, c.changedText) << c.what;
        EXPECT_EQ(diffs[0].applicable, c.applicable) << c.what;
    }
}

TEST(ConfigCompare, EqualConfigurationsHaveNoDifference) {
    // Each preset compared with itself yields an empty list. Identical input never produces a row,
    // even for fields whose text could be formatted differently.
    EXPECT_TRUE(CompareConfigs(ViewOfImage(kDefaultPresetFields), ViewOfImage(kDefaultPresetFields)).empty());
    EXPECT_TRUE(CompareConfigs(ViewOfImage(kRotavalPresetFields), ViewOfImage(kRotavalPresetFields)).empty());
}

TEST(ConfigCompare, ThePresetsDifferInTheirOwnFieldsInImageOrder) {
    // The rows come back in the image's field order, not grouped by kind. That is why buzzer and
    // event rows interleave with the value rows in `expected`.
    const auto diffs = CompareConfigs(ViewOfImage(kDefaultPresetFields), ViewOfImage(kRotavalPresetFields));
    std::vector<F> fields;
    for (const auto& d : diffs) fields.push_back(d.field);
    // Same: A232, B232, ACP, ACN, the event digits of ACP and ACN, RPX, TRPX, XOSC, VBGL, RBGL, TBGL.
    const std::vector<F> expected = {F::PING,   F::BZ_ACP, F::BZ_ACN, F::BZ_VMX, F::EV_VMX, F::VMX,
                                     F::TVMX,   F::BZ_VCH, F::EV_VCH, F::VCH,    F::TVCH,   F::BZ_RPX,
                                     F::EV_RPX, F::BZ_OSC, F::EV_OSC, F::TOSC,   F::BZ_BGL, F::EV_BGL};
    // Comparing whole vectors checks both which fields differ and their order in one step.
    EXPECT_EQ(fields, expected);
}

TEST(ConfigCompare, TheEditorSideReadsListsEditsAndBoxesAndMarksWhatHoldsNoValue) {
    EditorValues e;
    // The list indexes follow the fixture's item lists. PING index 8 is "180", A232 index 3 is
    // "115200" and B232 index 1 is "19200", which are the default preset's values.
    e.PING = 8, e.A232 = 3, e.B232 = 1;
    // The texts are in `ConfigEdit` order, ACP first and TBGL last, and match the default preset
    // field for field.
    const char* texts[] = {"11", "11", "120", "5", "90", "5", "4500", "5", "6", "7", "40", "900", "5"};
    for (size_t i = 0; i < kConfigEditCount; ++i) e.texts[i] = texts[i];
    // An option of 11 has both digits set, which is how the default preset holds every option.
    e.OPT_ACP = e.OPT_ACN = e.OPT_VMX = e.OPT_VCH = e.OPT_RPX = e.OPT_OSC = e.OPT_BGL = 11;
    // With every field matching, the editor's view equals the default image's view. Lists, edits
    // and option digits therefore decode to the same values on both paths.
    EXPECT_EQ(ViewOfEditor(e), ViewOfImage(kDefaultPresetFields));

    e.PING = -1;                          // nothing selected
    e.Text(ConfigEdit::VMX) = "12a";      // no number
    e.Text(ConfigEdit::TBGL) = "";        // empty
    e.Text(ConfigEdit::ACP) = "300";      // a number the image cannot hold is still that number
    // Four fields were spoiled, so four rows come back, ordered PING, ACP, VMX and TBGL as in the
    // image rather than in the order they were changed.
    const auto diffs = CompareConfigs(ViewOfEditor(e), ViewOfImage(kDefaultPresetFields));
    ASSERT_EQ(diffs.size(), 4u);
    EXPECT_EQ(diffs[0].field, F::PING);
    EXPECT_EQ(diffs[0].editorText, "(sem valor)");
    EXPECT_EQ(diffs[1].field, F::ACP);
    // "300" is shown as typed, although the image could not hold it.
    EXPECT_EQ(diffs[1].editorText, "300");
    EXPECT_EQ(diffs[2].field, F::VMX);
    // A text that does not parse as a number is shown as holding no value, exactly like an
    // unselected list.
    EXPECT_EQ(diffs[2].editorText, "(sem valor)");
    EXPECT_EQ(diffs[3].field, F::TBGL);
    // Here `applicable` follows the image side, which holds the default preset. Every row is
    // applicable even where the editor holds no value.
    for (const auto& d : diffs) EXPECT_TRUE(d.applicable);
}

TEST(ConfigCompare, NamesFollowTheEditorsGroupsAndCaptions) {
    EXPECT_EQ(CompareFieldName(F::PING), "PING [s]");
    EXPECT_EQ(CompareFieldName(F::BZ_VCH), "VELOCIDADE NA CHUVA — ALERTA BUZZER");
    EXPECT_EQ(CompareFieldName(F::EV_OSC), "OCIOSIDADE DO MOTOR (funcionando parado) — REGISTRAR EVENTO");
    EXPECT_EQ(CompareFieldName(F::TVCH), "VELOCIDADE NA CHUVA — Tempo validação [segundos]");
    // Every name is distinct: a row names one field.
    std::set<std::string> names;
    // Each index below `kCompareFieldCount` is cast to a field. This visits every field only
    // because the enumeration counts up from zero with no gaps.
    for (size_t i = 0; i < kCompareFieldCount; ++i) names.insert(CompareFieldName(static_cast<F>(i)));
    // The set drops duplicates, so its size equals the count only if no two fields share a name.
    EXPECT_EQ(names.size(), kCompareFieldCount);
}

TEST(ConfigCompare, TheTextFormListsEveryFieldInImageOrder) {
    // The text form writes one `NAME=value` line per field, each ending in "\n". A232 and B232 are
    // written as the full rate, for example 115200. Options are written as two digits, for example
    // "01".
    EXPECT_EQ(ConfigText(kRotavalPresetFields),
              "PING=60\nA232=115200\nB232=19200\nACP=11\nACN=11\nOPT_ACP=01\nOPT_ACN=01\nOPT_VMX=03\nVMX=100\n"
              "TVMX=10\nOPT_VCH=03\nVCH=80\nTVCH=10\nOPT_RPX=03\nRPX=4500\nTRPX=5\nOPT_OSC=03\nTOSC=1\nXOSC=7\n"
              "OPT_BGL=03\nVBGL=40\nRBGL=900\nTBGL=5\n");
}

}  // namespace
}  // namespace orvel
