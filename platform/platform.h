#pragma once
// Everything the window reaches the outside world through. main.cpp passes the real
// adapters, tests pass fakes; the window never builds its own.
#include <string>

#include "platform/clock.h"
#include "platform/doctor_dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/history_dialogs.h"
#include "platform/message_boxes.h"
#include "platform/serial_port.h"
#include "platform/web.h"

namespace orvel {

struct Platform {
    SerialPort& port;
    MessageBoxes& boxes;
    Clock& clock;
    WebBrowser& web;
    Shell& shell;
    // Full path of the running executable; the start-up tidies its folder.
    std::string exePath;
    // Open and save dialogs; without them the file commands do nothing.
    FileDialogs* files = nullptr;
    // The unit history's backup and comparison dialogs; without them those commands do nothing.
    HistoryDialogs* history = nullptr;
    // The doctor's box and its one root command; without them those menu items do nothing.
    DoctorDialogs* doctor = nullptr;
};

}  // namespace orvel
