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
    // {"done":done,"event":"progress","percent":percent,"step":step,"total":total}, the line
    // Write gives for it, formatted directly: a job reports up to a hundred of them.
    void WriteProgress(const char* step, int done, int total, int percent);

private:
    std::FILE* out_;
};

}  // namespace orvel
