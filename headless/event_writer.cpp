/*
 * Writes each event as one compact JSON line on the writer's stream and flushes it, so the reader
 * sees every line as soon as it is written. Write builds the line through QJsonDocument;
 * WriteProgress builds the same line by hand, keys in sorted order, escaping the step name.
 */
#include "headless/event_writer.h"

#include <QJsonDocument>
#include <string>

namespace orvel {

void EventWriter::Write(const char* name, QJsonObject fields) {
    // An "event" key already in fields is replaced by the name.
    fields.insert("event", QString::fromLatin1(name));
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fflush(out_);
}

void EventWriter::WriteProgress(const char* step, int done, int total, int percent) {
    std::string line = "{\"done\":" + std::to_string(done) + ",\"event\":\"progress\",\"percent\":" +
                       std::to_string(percent) + ",\"step\":\"";
    // Step names are the road's own words; whatever JSON would escape is escaped all the same,
    // as QJsonDocument does.
    for (const char* c = step; *c; ++c) {
        switch (*c) {
            case '"': line += "\\\""; break;
            case '\\': line += "\\\\"; break;
            case '\b': line += "\\b"; break;
            case '\f': line += "\\f"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default:
                if (static_cast<unsigned char>(*c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(*c));
                    line += escaped;
                } else {
                    line += *c;
                }
        }
    }
    line += "\",\"total\":" + std::to_string(total) + "}\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

}  // namespace orvel
