#pragma once
// The command line of the windowless mode:
//   OrvelTool --headless --port NAME [--profile FILE.orvcfg] [--rotaval]
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config_image.h"

namespace orvel {

struct HeadlessOptions {
    std::string port;                   // as the port list shows it, or a path
    std::string profilePath;            // empty: the window's check and repair
    std::array<uint8_t, kConfigImageSize> profile{};  // the file's bytes, when profilePath is set
    bool rotaval = false;               // the check and repair in Rotaval mode
};

struct HeadlessParse {
    std::optional<HeadlessOptions> options;  // set when the command line is good
    std::string error;                       // one line saying why not, otherwise
    bool help = false;                       // --help: `error` holds the usage text
};

// Reads the arguments (the program's name first) and the profile file. A profile that
// ReadProfile() refuses is an error, in its words.
HeadlessParse ParseHeadlessOptions(const std::vector<std::string>& args);

// True when the arguments ask for the windowless mode.
bool WantsHeadless(int argc, char** argv);

}  // namespace orvel
