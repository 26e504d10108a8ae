#pragma once
// Comparing two configurations field by field, on their decoded values: every field of the
// image, each option byte as its buzzer digit and its event digit. One side is usually the
// editor as it stands, which may hold nothing usable in a field; the other a decoded image.
// Also the text form of a configuration, one NAME=value line per field in image order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config_image.h"
#include "config/field_validation.h"

namespace orvel {

// In image order; BZ_ and EV_ are the buzzer and event digits of a condition's option byte.
enum class CompareField : uint8_t {
    PING, A232, B232, ACP, ACN, BZ_ACP, EV_ACP, BZ_ACN, EV_ACN,
    BZ_VMX, EV_VMX, VMX, TVMX, BZ_VCH, EV_VCH, VCH, TVCH,
    BZ_RPX, EV_RPX, RPX, TRPX, BZ_OSC, EV_OSC, TOSC, XOSC,
    BZ_BGL, EV_BGL, VBGL, RBGL, TBGL,
};
constexpr size_t kCompareFieldCount = 30;

// A configuration as one value per compared field: list values as the image holds them
// (PING seconds, rates in hundreds of baud), numbers, digits. nullopt where the editor
// shows nothing an image could hold (a list without a selection, an edit without a number).
using ConfigView = std::array<std::optional<uint32_t>, kCompareFieldCount>;

ConfigView ViewOfImage(const ConfigFields& fields);
ConfigView ViewOfEditor(const EditorValues& values);

// The field's name as the editor labels it: "PING [s]", "VELOCIDADE — ALERTA BUZZER", ...
std::string CompareFieldName(CompareField field);
// A value as the editor would show it: "115200", "Entrada + Saída", "marcado"; values the
// editor cannot show are marked: "61 (fora da lista)", "5 (inválido)"; nullopt "(sem valor)".
std::string CompareValueText(CompareField field, std::optional<uint32_t> value);
// Whether the editor can show `value` in that field: list values in their table, option
// digits within their limits, any number in an edit.
bool EditorCanShow(CompareField field, uint32_t value);

struct FieldDifference {
    CompareField field;
    std::string name;
    std::string editorText;
    std::string otherText;
    bool applicable;  // the other value can be put into the editor
};

// The fields in which the two differ, in image order; empty when they are equal.
std::vector<FieldDifference> CompareConfigs(const ConfigView& editor, const ConfigView& other);

// "PING=180\nA232=115200\n...": the fields in image order, lists as the editor shows them,
// option bytes as their two digits.
std::string ConfigText(const ConfigFields& fields);
// The names of the fields, as ConfigText names them, in which `a` and `b` differ, in image order.
std::vector<std::string> DifferingFieldNames(const ConfigFields& a, const ConfigFields& b);

}  // namespace orvel
