// The windowless mode's event lines: the progress line, formatted directly for speed, is the
// very line the general writer gives for the same fields.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <string>

#include "headless/event_writer.h"

namespace orvel::testing {
namespace {

// Everything written to `out` so far.
std::string Written(std::FILE* out) {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    return text;
}

struct Progress {
    const char* step;
    int done, total, percent;
};

class ProgressLine : public ::testing::TestWithParam<Progress> {};

TEST_P(ProgressLine, IsTheLineTheGeneralWriterGives) {
    const Progress p = GetParam();
    std::FILE* fast = std::tmpfile();
    std::FILE* general = std::tmpfile();
    ASSERT_TRUE(fast && general);
    EventWriter(fast).WriteProgress(p.step, p.done, p.total, p.percent);
    QJsonObject o;
    o.insert("step", p.step);
    o.insert("done", p.done);
    o.insert("total", p.total);
    o.insert("percent", p.percent);
    EventWriter(general).Write("progress", o);
    const std::string line = Written(fast);
    EXPECT_EQ(line, Written(general));
    // And it reads back as what was written.
    const QJsonObject back = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(back.value("step").toString().toStdString(), p.step);
    EXPECT_EQ(back.value("done").toInt(), p.done);
    EXPECT_EQ(back.value("percent").toInt(), p.percent);
    std::fclose(fast);
    std::fclose(general);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressLine,
                         ::testing::Values(Progress{"firmware", 1, 1873, 0}, Progress{"firmware", 1873, 1873, 100},
                                           Progress{"repair", 22, 44, 50}, Progress{"verify", 5, 5, 100},
                                           Progress{"", 0, 0, 0}, Progress{"conferência", 3, 5, 60},
                                           Progress{"a \"quoted\\ step\"\t\n\x01", -3, 7, 99}));

}  // namespace
}  // namespace orvel::testing
