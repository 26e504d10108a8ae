#include "headless/event_writer.h"

#include <QJsonDocument>

namespace orvel {

void EventWriter::Write(const char* name, QJsonObject fields) {
    fields.insert("event", QString::fromLatin1(name));
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fflush(out_);
}

}  // namespace orvel
