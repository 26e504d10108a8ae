/*
 * Brings a configuration image and the editor's values into one common view, indexed by
 * CompareField, so the two can be compared slot by slot. It also names each field, renders its
 * value as text, and lists the fields where two views differ. The kFields rows supply each slot's
 * kind and name, which drive CompareFieldName, EditorCanShow and CompareValueText. A second table,
 * kTextFields, writes an image as NAME=value lines and names the image fields that differ.
 */
#include "config/config_compare.h"

#include <cstdio>

#include "config/conformance.h"

namespace orvel {

namespace {

using F = CompareField;

// The kind decides how a value is checked against the editor's limits and how it is rendered.
enum class Kind : uint8_t { Ping, Rate, Number, Buzzer, Event, AccelBuzzer, AccelEvent };

// One row per compare slot; a null name means CompareFieldName builds the name from the slot's
// group and kind.
struct FieldInfo {
    F field;
    Kind kind;
    const char* name;
};

// Group captions for the condition buzzer and event digits, whose kFields rows carry no name of
// their own.
constexpr const char* kVmx = "VELOCIDADE";
constexpr const char* kVch = "VELOCIDADE NA CHUVA";
constexpr const char* kRpx = "ROTAÇÃO DO MOTOR";
constexpr const char* kOsc = "OCIOSIDADE DO MOTOR (funcionando parado)";
constexpr const char* kBgl = "CONDUÇÃO DESENGRENADA (banguela)";

// Names as "GROUP — caption", the captions as the editor's labels and sub-groups read.
const std::array<FieldInfo, kCompareFieldCount> kFields = {{
    {F::PING, Kind::Ping, "PING [s]"},
    {F::A232, Kind::Rate, "RS232-A"},
    {F::B232, Kind::Rate, "RS232-B"},
    {F::ACP, Kind::Number, "ACELERAÇÃO (aceleração brusca) — Aceleração máxima permitida [km/h.s]"},
    {F::ACN, Kind::Number, "DESACELERAÇÃO (frenagem brusca) — Desaceleração máxima permitida [km/h.s]"},
    {F::BZ_ACP, Kind::AccelBuzzer, "ACELERAÇÃO (aceleração brusca) — ALERTA BUZZER"},
    {F::EV_ACP, Kind::AccelEvent, "ACELERAÇÃO (aceleração brusca) — REGISTRAR EVENTO"},
    {F::BZ_ACN, Kind::AccelBuzzer, "DESACELERAÇÃO (frenagem brusca) — ALERTA BUZZER"},
    {F::EV_ACN, Kind::AccelEvent, "DESACELERAÇÃO (frenagem brusca) — REGISTRAR EVENTO"},
    {F::BZ_VMX, Kind::Buzzer, nullptr},
    {F::EV_VMX, Kind::Event, nullptr},
    {F::VMX, Kind::Number, "VELOCIDADE — Velocidade máxima permitida [km/h]"},
    {F::TVMX, Kind::Number, "VELOCIDADE — Tempo validação [segundos]"},
    {F::BZ_VCH, Kind::Buzzer, nullptr},
    {F::EV_VCH, Kind::Event, nullptr},
    {F::VCH, Kind::Number, "VELOCIDADE NA CHUVA — Velocidade máxima permitida [km/h]"},
    {F::TVCH, Kind::Number, "VELOCIDADE NA CHUVA — Tempo validação [segundos]"},
    {F::BZ_RPX, Kind::Buzzer, nullptr},
    {F::EV_RPX, Kind::Event, nullptr},
    {F::RPX, Kind::Number, "ROTAÇÃO DO MOTOR — Rotação máxima permitida [rpm]"},
    {F::TRPX, Kind::Number, "ROTAÇÃO DO MOTOR — Tempo validação [segundos]"},
    {F::BZ_OSC, Kind::Buzzer, nullptr},
    {F::EV_OSC, Kind::Event, nullptr},
    {F::TOSC, Kind::Number,
     "OCIOSIDADE DO MOTOR (funcionando parado) — Tempo máximo permitido para ociosidade do motor [minutos]"},
    {F::XOSC, Kind::Number,
     "OCIOSIDADE DO MOTOR (funcionando parado) — Tempo de exceção para manobras rápidas [segundos]"},
    {F::BZ_BGL, Kind::Buzzer, nullptr},
    {F::EV_BGL, Kind::Event, nullptr},
    {F::VBGL, Kind::Number, "CONDUÇÃO DESENGRENADA (banguela) — Velocidade mínima validação [km/h]"},
    {F::RBGL, Kind::Number, "CONDUÇÃO DESENGRENADA (banguela) — Rotação máxima validação [rpm]"},
    {F::TBGL, Kind::Number, "CONDUÇÃO DESENGRENADA (banguela) — Tempo validação [segundos]"},
}};

// Indexes the table by the enum's value, so row i of kFields must hold field i; reordering either
// list breaks every lookup.
const FieldInfo& InfoOf(F field) { return kFields[static_cast<size_t>(field)]; }

// The group of a condition's option digits.
const char* GroupOf(F field) {
    // Only reached for rows with a null name; the default covers BZ_BGL and EV_BGL, and also any
    // other field passed in.
    switch (field) {
        case F::BZ_VMX: case F::EV_VMX: return kVmx;
        case F::BZ_VCH: case F::EV_VCH: return kVch;
        case F::BZ_RPX: case F::EV_RPX: return kRpx;
        case F::BZ_OSC: case F::EV_OSC: return kOsc;
        default: return kBgl;
    }
}

// Splits one stored option value into its buzzer and event digits, which then compare as two
// separate slots.
void PutOption(ConfigView& v, F buzzer, F event, uint8_t option) {
    v[static_cast<size_t>(buzzer)] = BuzzerDigit(option);
    v[static_cast<size_t>(event)] = EventDigit(option);
}

// The editor keeps list fields as an index; this maps the index to the table's value, so it
// compares with the image's stored value. A negative or out-of-range index gives no value.
std::optional<uint32_t> ListValue(std::span<const int32_t> table, int index) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return std::nullopt;
    return static_cast<uint32_t>(table[static_cast<size_t>(index)]);
}

std::optional<uint32_t> EditNumber(const std::string& text) {
    // Nine digits always fit; longer texts are no value a field could hold anyway.
    if (!IsDigits(text) || text.size() > 9) return std::nullopt;
    // Nine digits are at most 999,999,999, below the uint32_t limit, so the cast keeps the whole
    // value.
    return static_cast<uint32_t>(std::stoul(text));
}

// Bit i of the digit selects the i-th name. For example, digit 5 (bits 0 and 2) with the buzzer
// names gives "Entrada + Durante", and 0 gives "nenhum". Bits beyond the listed names are ignored.
std::string Joined(uint32_t digit, std::initializer_list<const char*> bitNames) {
    std::string text;
    int bit = 0;
    for (const char* name : bitNames) {
        if ((digit >> bit++) & 1) text += (text.empty() ? "" : " + ") + std::string(name);
    }
    return text.empty() ? "nenhum" : text;
}

}  // namespace

// Sets every slot that kFields lists, so an image view has no empty slots. Rates are kept as
// stored, not multiplied by 100.
ConfigView ViewOfImage(const ConfigFields& f) {
    ConfigView v{};
    auto put = [&v](F field, uint32_t value) { v[static_cast<size_t>(field)] = value; };
    put(F::PING, f.PING), put(F::A232, f.A232), put(F::B232, f.B232);
    put(F::ACP, f.ACP), put(F::ACN, f.ACN);
    PutOption(v, F::BZ_ACP, F::EV_ACP, f.OPT_ACP);
    PutOption(v, F::BZ_ACN, F::EV_ACN, f.OPT_ACN);
    PutOption(v, F::BZ_VMX, F::EV_VMX, f.OPT_VMX);
    put(F::VMX, f.VMX), put(F::TVMX, f.TVMX);
    PutOption(v, F::BZ_VCH, F::EV_VCH, f.OPT_VCH);
    put(F::VCH, f.VCH), put(F::TVCH, f.TVCH);
    PutOption(v, F::BZ_RPX, F::EV_RPX, f.OPT_RPX);
    put(F::RPX, f.RPX), put(F::TRPX, f.TRPX);
    PutOption(v, F::BZ_OSC, F::EV_OSC, f.OPT_OSC);
    put(F::TOSC, f.TOSC), put(F::XOSC, f.XOSC);
    PutOption(v, F::BZ_BGL, F::EV_BGL, f.OPT_BGL);
    put(F::VBGL, f.VBGL), put(F::RBGL, f.RBGL), put(F::TBGL, f.TBGL);
    return v;
}

// Text fields that fail to parse, including text over nine digits, become empty slots. An empty
// slot never equals an image's value, so CompareConfigs reports it.
ConfigView ViewOfEditor(const EditorValues& e) {
    ConfigView v{};
    v[static_cast<size_t>(F::PING)] = ListValue(kPingTable, e.PING);
    v[static_cast<size_t>(F::A232)] = ListValue(kRateTable, e.A232);
    v[static_cast<size_t>(F::B232)] = ListValue(kRateTable, e.B232);
    const std::pair<ConfigEdit, F> edits[] = {
        {ConfigEdit::ACP, F::ACP},   {ConfigEdit::ACN, F::ACN},   {ConfigEdit::VMX, F::VMX},
        {ConfigEdit::TVMX, F::TVMX}, {ConfigEdit::VCH, F::VCH},   {ConfigEdit::TVCH, F::TVCH},
        {ConfigEdit::RPX, F::RPX},   {ConfigEdit::TRPX, F::TRPX}, {ConfigEdit::TOSC, F::TOSC},
        {ConfigEdit::XOSC, F::XOSC}, {ConfigEdit::VBGL, F::VBGL}, {ConfigEdit::RBGL, F::RBGL},
        {ConfigEdit::TBGL, F::TBGL},
    };
    for (const auto& [edit, field] : edits) v[static_cast<size_t>(field)] = EditNumber(e.Text(edit));
    PutOption(v, F::BZ_ACP, F::EV_ACP, e.OPT_ACP);
    PutOption(v, F::BZ_ACN, F::EV_ACN, e.OPT_ACN);
    PutOption(v, F::BZ_VMX, F::EV_VMX, e.OPT_VMX);
    PutOption(v, F::BZ_VCH, F::EV_VCH, e.OPT_VCH);
    PutOption(v, F::BZ_RPX, F::EV_RPX, e.OPT_RPX);
    PutOption(v, F::BZ_OSC, F::EV_OSC, e.OPT_OSC);
    PutOption(v, F::BZ_BGL, F::EV_BGL, e.OPT_BGL);
    return v;
}

// Named rows are returned as they are. The others join the group and a caption chosen by kind; for
// example, EV_RPX gives "ROTAÇÃO DO MOTOR — REGISTRAR EVENTO".
std::string CompareFieldName(CompareField field) {
    const FieldInfo& info = InfoOf(field);
    if (info.name) return info.name;
    return std::string(GroupOf(field)) + (info.kind == Kind::Buzzer ? " — ALERTA BUZZER" : " — REGISTRAR EVENTO");
}

// List fields must appear in their table, and digits must be within their limits; any number of a
// Number field is accepted.
bool EditorCanShow(CompareField field, uint32_t value) {
    switch (InfoOf(field).kind) {
        case Kind::Ping: return TableIndex(kPingTable, value).has_value();
        case Kind::Rate: return TableIndex(kRateTable, value).has_value();
        case Kind::Number: return true;
        case Kind::Buzzer: return value <= kConditionDigitLimits.buzzer;
        case Kind::Event: return value <= kConditionDigitLimits.event;
        case Kind::AccelBuzzer: return value <= kAccelerationDigitLimits.buzzer;
        case Kind::AccelEvent: return value <= kAccelerationDigitLimits.event;
    }
    // Only reached if the kind holds a value outside the enum.
    return false;
}

// Rates are stored in hundreds: a stored 96 is shown as 9600, both in the normal text and in the
// out-of-range text. A value the editor cannot show gets a suffix: "fora da lista" for list
// fields, "inválido" for the rest.
std::string CompareValueText(CompareField field, std::optional<uint32_t> value) {
    if (!value) return "(sem valor)";
    const Kind kind = InfoOf(field).kind;
    const uint32_t shown = kind == Kind::Rate ? *value * 100 : *value;
    if (!EditorCanShow(field, *value)) {
        const bool listed = kind == Kind::Ping || kind == Kind::Rate;
        return std::to_string(shown) + (listed ? " (fora da lista)" : " (inválido)");
    }
    switch (kind) {
        case Kind::Buzzer: return Joined(*value, {"Entrada", "Saída", "Durante"});
        case Kind::Event: return Joined(*value, {"Entrada", "Saída"});
        case Kind::AccelBuzzer:
        case Kind::AccelEvent: return *value ? "marcado" : "desmarcado";
        default: return std::to_string(shown);
    }
}

// Walks the slots in kFields order and skips equal slots, where two empty slots count as equal.
// The last member is true only when the other side has a value the editor can show.
std::vector<FieldDifference> CompareConfigs(const ConfigView& editor, const ConfigView& other) {
    std::vector<FieldDifference> out;
    for (const FieldInfo& info : kFields) {
        const size_t i = static_cast<size_t>(info.field);
        if (editor[i] == other[i]) continue;
        out.push_back({info.field, CompareFieldName(info.field), CompareValueText(info.field, editor[i]),
                       CompareValueText(info.field, other[i]), other[i] && EditorCanShow(info.field, *other[i])});
    }
    return out;
}

namespace {

// The image's fields in image order, as the text form names and writes them.
struct TextField {
    const char* name;
    uint32_t (*value)(const ConfigFields&);
    bool option;  // written as its two digits
};
// The rates are multiplied by 100 here, as CompareValueText does, so the text shows the same
// figure the comparison does.
constexpr TextField kTextFields[] = {
    {"PING", [](const ConfigFields& f) -> uint32_t { return f.PING; }, false},
    {"A232", [](const ConfigFields& f) -> uint32_t { return f.A232 * 100u; }, false},
    {"B232", [](const ConfigFields& f) -> uint32_t { return f.B232 * 100u; }, false},
    {"ACP", [](const ConfigFields& f) -> uint32_t { return f.ACP; }, false},
    {"ACN", [](const ConfigFields& f) -> uint32_t { return f.ACN; }, false},
    {"OPT_ACP", [](const ConfigFields& f) -> uint32_t { return f.OPT_ACP; }, true},
    {"OPT_ACN", [](const ConfigFields& f) -> uint32_t { return f.OPT_ACN; }, true},
    {"OPT_VMX", [](const ConfigFields& f) -> uint32_t { return f.OPT_VMX; }, true},
    {"VMX", [](const ConfigFields& f) -> uint32_t { return f.VMX; }, false},
    {"TVMX", [](const ConfigFields& f) -> uint32_t { return f.TVMX; }, false},
    {"OPT_VCH", [](const ConfigFields& f) -> uint32_t { return f.OPT_VCH; }, true},
    {"VCH", [](const ConfigFields& f) -> uint32_t { return f.VCH; }, false},
    {"TVCH", [](const ConfigFields& f) -> uint32_t { return f.TVCH; }, false},
    {"OPT_RPX", [](const ConfigFields& f) -> uint32_t { return f.OPT_RPX; }, true},
    {"RPX", [](const ConfigFields& f) -> uint32_t { return f.RPX; }, false},
    {"TRPX", [](const ConfigFields& f) -> uint32_t { return f.TRPX; }, false},
    {"OPT_OSC", [](const ConfigFields& f) -> uint32_t { return f.OPT_OSC; }, true},
    {"TOSC", [](const ConfigFields& f) -> uint32_t { return f.TOSC; }, false},
    {"XOSC", [](const ConfigFields& f) -> uint32_t { return f.XOSC; }, false},
    {"OPT_BGL", [](const ConfigFields& f) -> uint32_t { return f.OPT_BGL; }, true},
    {"VBGL", [](const ConfigFields& f) -> uint32_t { return f.VBGL; }, false},
    {"RBGL", [](const ConfigFields& f) -> uint32_t { return f.RBGL; }, false},
    {"TBGL", [](const ConfigFields& f) -> uint32_t { return f.TBGL; }, false},
};

}  // namespace

// One NAME=value line per row. Options are zero-padded to two digits, so OPT_VMX 3 is written as
// "OPT_VMX=03". The 16-byte buffer holds any unsigned of up to ten digits.
std::string ConfigText(const ConfigFields& f) {
    std::string text;
    for (const TextField& field : kTextFields) {
        char value[16];
        std::snprintf(value, sizeof value, field.option ? "%02u" : "%u", static_cast<unsigned>(field.value(f)));
        text += std::string(field.name) + "=" + value + "\n";
    }
    return text;
}

// Compares the written values row by row, so the rates are compared after the ×100. The names come
// out in image order, and the list is empty when the two images agree on every row.
std::vector<std::string> DifferingFieldNames(const ConfigFields& a, const ConfigFields& b) {
    std::vector<std::string> names;
    for (const TextField& field : kTextFields)
        if (field.value(a) != field.value(b)) names.emplace_back(field.name);
    return names;
}

}  // namespace orvel
