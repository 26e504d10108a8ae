#include "production_station/station_text.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cstdio>

namespace orvel::station {

namespace {

std::string Field(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble()) return std::to_string(value.toInteger());
    return {};
}

std::string OrElse(std::string value, const std::string& fallback) { return value.empty() ? fallback : value; }

// Code points of UTF-8 text: continuation bytes do not start a column.
size_t CodePoints(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string CutToColumns(const std::string& text, int columns) {
    if (columns <= 0 || CodePoints(text) <= static_cast<size_t>(columns)) return text;
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == static_cast<size_t>(columns))
            return text.substr(0, i);
    }
    return text;
}

std::string PadRight(std::string text, size_t columns) {
    const size_t have = CodePoints(text);
    if (have < columns) text.append(columns - have, ' ');
    return text;
}

}  // namespace

std::optional<QJsonObject> ParseChildEvent(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QJsonObject object = document.object();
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
    if (step.empty()) return "aguardando unidade";
    return step;
}

void AddIdentification(UnitFacts& facts, const QJsonObject& unitEvent) {
    const std::string id = Field(unitEvent, "unit_id");
    const std::string hardware = Field(unitEvent, "hardware");
    const std::string firmware = Field(unitEvent, "firmware");
    if (!id.empty()) facts.unitId = id;
    if (!hardware.empty()) facts.hardware = hardware;
    if (!firmware.empty()) {
        if (facts.firmwareBefore.empty()) facts.firmwareBefore = firmware;
        facts.firmwareAfter = firmware;
    }
}

ServiceRecord RecordFromResult(const std::string& port, const std::string& timeUtc, const UnitFacts& facts,
                               const QJsonObject& result) {
    ServiceRecord record;
    record.time_utc = timeUtc;
    record.port = port;
    record.unit_id = OrElse(Field(result, "unit_id"), facts.unitId);
    record.hardware = OrElse(Field(result, "hardware"), facts.hardware);
    record.firmware_before = OrElse(Field(result, "firmware_before"), facts.firmwareBefore);
    record.firmware_after = OrElse(Field(result, "firmware_after"), facts.firmwareAfter);
    record.configuration = OrElse(Field(result, "configuration"), kConfigurationNone);
    record.config_xor8 = Field(result, "config_xor8");
    record.config_sum32 = Field(result, "config_sum32");
    // Anything but a plain OK is a failure: a child must never get a unit counted as done by
    // an unexpected word.
    record.result = Field(result, "result") == "OK" ? "OK" : "ERRO";
    record.reason = Field(result, "reason");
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
    record.configuration = kConfigurationNone;
    record.result = "ERRO";
    record.reason = reason;
    return record;
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool lineBreak = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            lineBreak = true;
            continue;
        }
        if (lineBreak) {
            if (c == ' ' || c == '\t') continue;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) line += " / ";
            lineBreak = false;
        }
        const auto byte = static_cast<unsigned char>(c);
        line += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    return line;
}

std::string ElapsedText(std::chrono::seconds elapsed) {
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
    const int filled = clamped * width / 100;
    char tail[8];
    std::snprintf(tail, sizeof tail, " %3d%%", clamped);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "]" + tail;
}

std::string LiveLine(const SlotView& slot, int columns, size_t portColumns) {
    constexpr size_t kIdColumns = 26;  // "%.8X %.8X %.8X"
    constexpr size_t kStepColumns = 22;
    constexpr int kBarCells = 20;
    std::string line = PadRight(OneLine(slot.port), portColumns) + " " +
                       PadRight(slot.unitId.empty() ? "-" : OneLine(slot.unitId), kIdColumns) + " ";
    if (slot.Finished()) {
        line += PadRight(slot.Ok() ? "OK" : "ERRO", 5) + ElapsedText(slot.elapsed);
        if (!slot.detail.empty()) line += "  " + OneLine(slot.detail);
    } else {
        line += PadRight(OneLine(StepText(slot.step)), kStepColumns) + " ";
        line += slot.percent >= 0 ? ProgressBar(slot.percent, kBarCells) : std::string(kBarCells + 7, ' ');
        line += "  " + ElapsedText(slot.elapsed);
    }
    return CutToColumns(line, columns);
}

std::string SummaryLine(int done, int failed, int running) {
    return "prontos: " + std::to_string(done) + "   com erro: " + std::to_string(failed) +
           "   em andamento: " + std::to_string(running);
}

std::string DoneText(const ServiceRecord& record) {
    std::string text;
    if (!record.firmware_before.empty() && !record.firmware_after.empty() &&
        record.firmware_before != record.firmware_after)
        text = "firmware " + record.firmware_before + " → " + record.firmware_after;
    else if (!record.firmware_after.empty())
        text = "firmware " + record.firmware_after;
    std::string config;
    if (record.configuration == kConfigurationKept) config = "configuração mantida";
    else if (record.configuration == kConfigurationRepaired) config = "configuração reparada";
    else if (record.configuration == kConfigurationProfile) config = "perfil gravado";
    else if (record.configuration == kConfigurationWritten) config = "configuração gravada";
    if (!config.empty()) text += (text.empty() ? "" : ", ") + config;
    return text;
}

std::string PlainLine(const std::string& timeUtc, const std::string& port, const std::string& text) {
    return timeUtc + " " + OneLine(port) + " " + OneLine(text);
}

}  // namespace orvel::station
