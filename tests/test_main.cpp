#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tool keeps unit history in the user's data folder: tests keep theirs in a folder
    // of their own, gone when the program ends, never in the home of whoever runs them.
    QTemporaryDir data(QDir::tempPath() + "/orvel-test-data-XXXXXX");
    if (!data.isValid()) return 2;
    setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    // And the station's record spool, kept in the user's state folder, beside it.
    setenv("XDG_STATE_HOME", (data.path() + "/state").toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
