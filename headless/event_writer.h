#pragma once
// One JSON object per line on a stream, flushed after each, for the station to read.
#include <QJsonObject>
#include <cstdio>

namespace orvel {

class EventWriter {
public:
    explicit EventWriter(std::FILE* out) : out_(out) {}
    // Writes {"event": name, ...fields}; a failed write (the reader gone) is not retried.
    void Write(const char* name, QJsonObject fields);

private:
    std::FILE* out_;
};

}  // namespace orvel
