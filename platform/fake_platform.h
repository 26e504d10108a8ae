#pragma once
// All the test doubles of the platform in one bundle; `Get()` hands them to a window.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/fake_serial_port.h"
#include "platform/platform.h"
#include "platform/recording_doctor_dialogs.h"
#include "platform/recording_file_dialogs.h"
#include "platform/recording_history_dialogs.h"
#include "platform/recording_message_boxes.h"

namespace orvel {

class FixedClock : public Clock {
public:
    std::string text = "10/12/202414:35:07";
    std::string DateTimeText() override { return text; }
    // Set: the time Now() gives, which the test moves (back too); unset: the system's.
    std::optional<std::chrono::system_clock::time_point> now;
    std::chrono::system_clock::time_point Now() override { return now ? *now : std::chrono::system_clock::now(); }
};

class FakeWebBrowser : public WebBrowser {
public:
    std::vector<std::pair<std::string, std::optional<int>>> navigations;
    int stops = 0;
    int readyState = 0;
    std::optional<std::string> body;
    void Stop() override { ++stops; }
    void Navigate(const std::string& address, std::optional<int> flags) override {
        navigations.emplace_back(address, flags);
    }
    int ReadyState() const override { return readyState; }
    std::optional<std::string> BodyText() override { return body; }
};

class RecordingShell : public Shell {
public:
    std::vector<std::string> opened;
    void Open(const std::string& address) override { opened.push_back(address); }
};

struct FakePlatform {
    FakeSerialPort port;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    FakeWebBrowser web;
    RecordingShell shell;
    RecordingFileDialogs files;
    RecordingHistoryDialogs history;
    RecordingDoctorDialogs doctor;
    // Defaults to a path in a folder that holds nothing of ours.
    std::string exePath = (std::filesystem::temp_directory_path() / "orvel-test-none" / "OrvelTool").string();
    Platform Get() { return Platform{port, boxes, clock, web, shell, exePath, &files, &history, &doctor}; }
};

}  // namespace orvel
