/*
 * Turns a child's JSON output lines into event objects, folds its "unit" identifications into
 * UnitFacts, and builds the ServiceRecord for each outcome: with a result event, without one, or
 * with no unit at all. The same facts and records then become the operator's text: step names,
 * elapsed time, progress bars, a one-line summary of what an OK did, and plain log lines. LiveLine
 * builds a port's terminal line and, when it is too wide, tries again with less until it fits.
 * Widths are counted in UTF-8 code points rather than bytes. Every function is stateless, so
 * callers pass in all the state it uses.
 */
#include "production_station/station_text.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cstdio>

namespace orvel::station {

namespace {

// Reads a field as text whether the child sent it as a string or as a number. A JSON number
// becomes its integer digits, so 42 gives "42". Any other type, or a missing field, gives empty
// text, which callers treat as "not said".
std::string Field(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble()) return std::to_string(value.toInteger());
    return {};
}

// Only an empty value counts as missing; a value made of blanks is kept.
std::string OrElse(std::string value, const std::string& fallback) { return value.empty() ? fallback : value; }

// Code points of UTF-8 text: continuation bytes do not start a column.
size_t CodePoints(const std::string& text) {
    // Counts every byte that is not a 10xxxxxx continuation byte, so "é" (two bytes) counts as 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string CutToColumns(const std::string& text, int columns) {
    // A zero or negative width leaves the text uncut.
    if (columns <= 0 || CodePoints(text) <= static_cast<size_t>(columns)) return text;
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Cuts just before the lead byte of code point number `columns`, so a multi-byte character
        // is never split. For "ação" cut to 2, 'a' and 'ç' are kept and the cut falls before 'ã'.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == static_cast<size_t>(columns))
            return text.substr(0, i);
    }
    return text;
}

std::string PadRight(std::string text, size_t columns) {
    const size_t have = CodePoints(text);
    // Only widens. "ação" (6 bytes, 4 code points) padded to 6 gets two spaces, and text that is
    // already wider is left as it is.
    if (have < columns) text.append(columns - have, ' ');
    return text;
}

}  // namespace

std::optional<QJsonObject> ParseChildEvent(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QJsonObject object = document.object();
    // An object without a string "event" is dropped like malformed JSON, so a caller can always
    // branch on that field.
    if (!object.value(QLatin1String("event")).isString()) return std::nullopt;
    return object;
}

std::string StepText(const std::string& step) {
    if (step == "identify") return "identificando";
    if (step == "firmware") return "atualizando firmware";
    if (step == "read") return "lendo configuração";
    if (step == "repair") return "reparando configuração";
    if (step == "profile") return "gravando perfil";
    if (step == "verify") return "conferindo";
    // The empty step is the state before the child's first step event.
    if (step.empty()) return "aguardando unidade";
    return step;
}

void AddIdentification(UnitFacts& facts, const QJsonObject& unitEvent) {
    const std::string id = Field(unitEvent, "unit_id");
    const std::string hardware = Field(unitEvent, "hardware");
    const std::string firmware = Field(unitEvent, "firmware");
    // Empty fields never erase what an earlier identification said.
    if (!id.empty()) facts.unitId = id;
    if (!hardware.empty()) facts.hardware = hardware;
    if (!firmware.empty()) {
        // Only the first event that carries a firmware sets "before", while every one updates
        // "after". For "v2.42" and then "v2.43", before is v2.42 and after is v2.43.
        if (facts.firmwareBefore.empty()) facts.firmwareBefore = firmware;
        facts.firmwareAfter = firmware;
    }
}

ServiceRecord RecordFromResult(const std::string& port, const std::string& timeUtc, const UnitFacts& facts,
                               const QJsonObject& result) {
    ServiceRecord record;
    record.time_utc = timeUtc;
    record.port = port;
    // The result's own fields win, and the identification facts fill only the ones it leaves
    // empty.
    record.unit_id = OrElse(Field(result, "unit_id"), facts.unitId);
    record.hardware = OrElse(Field(result, "hardware"), facts.hardware);
    record.firmware_before = OrElse(Field(result, "firmware_before"), facts.firmwareBefore);
    record.firmware_after = OrElse(Field(result, "firmware_after"), facts.firmwareAfter);
    record.configuration = OrElse(Field(result, "configuration"), kConfigurationNone);
    // The check values have no fallback, so they stay empty when the result omits them.
    record.config_xor8 = Field(result, "config_xor8");
    record.config_sum32 = Field(result, "config_sum32");
    // Anything but a plain OK is a failure: a child must never get a unit counted as done by
    // an unexpected word.
    record.result = Field(result, "result") == "OK" ? "OK" : "ERRO";
    record.reason = Field(result, "reason");
    // An ERRO always carries a reason, so no failure is recorded without one.
    if (record.result == "ERRO" && record.reason.empty()) record.reason = "sem motivo informado";
    return record;
}

ServiceRecord RecordWithoutResult(const std::string& port, const std::string& timeUtc, const UnitFacts& facts,
                                  const std::string& reason) {
    ServiceRecord record;
    record.time_utc = timeUtc;
    record.port = port;
    record.unit_id = facts.unitId;
    record.hardware = facts.hardware;
    record.firmware_before = facts.firmwareBefore;
    record.firmware_after = facts.firmwareAfter;
    // configurationTried is set only once a repair or profile step was announced; otherwise the
    // record says none.
    record.configuration = facts.configurationTried.empty() ? kConfigurationNone : facts.configurationTried;
    record.result = "ERRO";
    record.reason = reason;
    return record;
}

ServiceRecord RecordNoUnit(const std::string& port, const std::string& timeUtc, const std::string& reason) {
    ServiceRecord record;
    record.time_utc = timeUtc;
    record.port = port;
    // No unit fields are set, and the result word is neither OK nor ERRO.
    record.configuration = kConfigurationNone;
    record.result = kNoUnitResult;
    record.reason = reason;
    return record;
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool lineBreak = false;
    for (const char c : text) {
        // A run of breaks such as "\r\n" sets one flag and yields one separator. A break at the
        // very end yields nothing.
        if (c == '\n' || c == '\r') {
            lineBreak = true;
            continue;
        }
        if (lineBreak) {
            // Blanks after a break are skipped, and trailing spaces before it are trimmed. So "a
            // \r\n  b" becomes "a / b", and a leading break adds no separator.
            if (c == ' ' || c == '\t') continue;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) line += " / ";
            lineBreak = false;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Tabs that do not follow a break, ESC and DEL all become a single space.
        line += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    return line;
}

std::string ElapsedText(std::chrono::seconds elapsed) {
    // A negative duration shows as 00:00. 125 s gives "02:05" and 3725 s gives "1:02:05"; 3599 s
    // stays "59:59".
    const long long total = std::max<long long>(0, elapsed.count());
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

std::string ProgressBar(int percent, int width) {
    const int clamped = std::clamp(percent, 0, 100);
    // Rounds down, so 35% of 20 cells fills 7.
    const int filled = clamped * width / 100;
    char tail[8];
    // The tail is always 5 columns wide, so the whole bar takes width + 7 columns.
    std::snprintf(tail, sizeof tail, " %3d%%", clamped);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "]" + tail;
}

namespace {

// The end of `text` in `columns` code points, "…" in front of what is left out.
std::string KeepEnd(const std::string& text, size_t columns) {
    const size_t have = CodePoints(text);
    // A width of zero gives empty text, unless the text itself is empty.
    if (have <= columns || columns == 0) return have <= columns ? text : std::string();
    // Keeps columns − 1 code points after the ellipsis. For 21 points in 12 columns, skip = 10, so
    // the last 11 points are kept after "…".
    size_t skip = have - (columns - 1), seen = 0, at = 0;
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == skip) break;
    return "…" + text.substr(at);
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// `text` in `columns` code points, "…" at its end when cut.
std::string KeepStart(const std::string& text, size_t columns) {
    if (CodePoints(text) <= columns) return text;
    if (columns == 0) return {};
    // columns − 1 code points plus "…". A width of npos always keeps the whole text.
    return CutToColumns(text, static_cast<int>(columns - 1)) + "…";
}

}  // namespace

std::string LiveLine(const SlotView& slot, int columns, size_t portColumns) {
    constexpr size_t kIdColumns = 26;  // "%.8X %.8X %.8X"
    constexpr size_t kStepColumns = 22;
    constexpr int kBarCells = 20;
    constexpr int kFewestBarCells = 5;
    // The width is at least 1 even for a zero or negative terminal width.
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    // A long path as a port keeps its end, where paths differ, in two fifths of the line.
    const size_t portRoom = std::max<size_t>(12, width * 2 / 5);
    // Padding never goes past the port's room, so a small `portRoom` wins over `portColumns`.
    const std::string port = PadRight(KeepEnd(OneLine(SlotName(slot)), portRoom), std::min(portColumns, portRoom)) + " ";
    const std::string id = slot.unitId.empty() ? "-" : OneLine(slot.unitId);
    // Takes the last eight bytes of the identifier.
    const std::string shortId = id.size() > 8 ? id.substr(id.size() - 8) : id;
    // Tried in order: the full identifier padded to 26, the short one padded to 8, then none.
    const std::string idParts[] = {PadRight(id, kIdColumns) + " ", PadRight(shortId, 8) + " ", ""};
    auto fits = [width](const std::string& line) { return CodePoints(line) <= width; };

    if (slot.state == SlotState::Empty) return TrimEnd(CutToColumns(port + "vazio", columns));
    if (!slot.Finished()) {
        const std::string step = OneLine(StepText(slot.step));
        const std::string time = ElapsedText(slot.elapsed);
        char percentText[8] = "";
        // A percent of −1 gives empty text; anything else is clamped to 0–100.
        if (slot.percent >= 0) std::snprintf(percentText, sizeof percentText, "%d%%", std::clamp(slot.percent, 0, 100));
        const std::string percent = percentText;
        auto line = [&](const std::string& idPart, bool padStep, int barCells) {
            std::string text = port + idPart + (padStep ? PadRight(step, kStepColumns) : step) + " ";
            if (barCells > 0)
                text += slot.percent >= 0 ? ProgressBar(slot.percent, barCells) : std::string(size_t(barCells) + 7, ' ');
            else if (padStep)
                text += PadRight(percent, 4);
            else if (!percent.empty())
                text += percent;
            return text + "  " + time;
        };
        // The whole line, then a shorter bar, then the percentage alone.
        for (int cells = kBarCells; cells >= kFewestBarCells; --cells)
            if (const std::string text = line(idParts[0], true, cells); fits(text)) return text;
        // Without a bar: each identifier choice with a padded step and a 4-column percentage.
        for (const std::string& idPart : idParts)
            if (const std::string text = line(idPart, true, 0); fits(text)) return text;
        // Last resort: no identifier and no padding, cut to the width.
        return TrimEnd(CutToColumns(line("", false, 0), columns));
    }

    std::string verdict;
    // NoUnit gets no verdict word; its detail says it.
    if (slot.state == SlotState::Ok) verdict = PadRight("OK", 5);
    else if (slot.state != SlotState::NoUnit) verdict = PadRight("ERRO", 5);
    if (slot.pull) verdict += "retire  ";
    const std::string detail = OneLine(slot.detail);
    auto line = [&](const std::string& idPart, bool time, size_t detailRoom) {
        std::string text = port + idPart + verdict + (time ? ElapsedText(slot.elapsed) : std::string());
        if (detail.empty()) return text;
        // A detailRoom of npos keeps the whole detail.
        return text + (time ? "  " : "") + KeepStart(detail, detailRoom);
    };
    // First the whole detail and the time, with each identifier choice in turn.
    for (const std::string& idPart : idParts)
        if (const std::string text = line(idPart, true, std::string::npos); fits(text)) return text;
    // The reason's end goes before the time does; the time before the reason's start.
    constexpr size_t kFewestDetailColumns = 12;
    for (const bool time : {true, false}) {
        const size_t used = CodePoints(line("", time, 0));
        // The detail gets whatever is left once it is at least 12 columns. With 25 columns used
        // out of 40, it is cut to 15, ending in "…".
        if (used + kFewestDetailColumns <= width) return line("", time, width - used);
    }
    return TrimEnd(CutToColumns(line("", false, std::string::npos), columns));
}

std::string SummaryLine(int done, int failed, int running, int noUnit) {
    std::string line = "prontos: " + std::to_string(done) + "   com erro: " + std::to_string(failed) +
                       "   em andamento: " + std::to_string(running);
    // The no-unit count appears only when positive.
    if (noUnit > 0) line += "   sem unidade: " + std::to_string(noUnit);
    return line;
}

std::string DoneText(const ServiceRecord& record) {
    std::string text;
    // An arrow only when both versions are known and differ. With only "before" known, no firmware
    // is mentioned.
    if (!record.firmware_before.empty() && !record.firmware_after.empty() &&
        record.firmware_before != record.firmware_after)
        text = "firmware " + record.firmware_before + " → " + record.firmware_after;
    else if (!record.firmware_after.empty())
        text = "firmware " + record.firmware_after;
    std::string config;
    // Other configuration words, none included, add nothing, so the text may end up empty.
    if (record.configuration == kConfigurationKept) config = "configuração mantida";
    else if (record.configuration == kConfigurationRepaired) config = "configuração reparada";
    else if (record.configuration == kConfigurationProfile) config = "perfil gravado";
    else if (record.configuration == kConfigurationWritten) config = "configuração gravada";
    if (!config.empty()) text += (text.empty() ? "" : ", ") + config;
    return text;
}

std::string PlainLine(const std::string& timeUtc, const std::string& port, const std::string& text) {
    // Port and text are flattened onto one line; the time is used as given.
    return timeUtc + " " + OneLine(port) + " " + OneLine(text);
}

}  // namespace orvel::station
