#pragma once
// A configuration file to be written to units as it is: the station's --profile, the
// windowless mode's, the station window's. One check for all of them, made before any unit
// is touched, so a file that one of them takes is never refused by another mid-run.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "config/config_image.h"

namespace orvel {

using ProfileImage = std::array<uint8_t, kConfigImageSize>;

// The image of the file at `path`, or one line saying why it cannot be a profile: a file
// that cannot be read (only a regular file is opened, and without blocking, so a folder or
// a pipe is refused at once), one that fails the acceptance test of an image, or one the
// editor would not send byte for byte (units are written through the editor).
std::variant<ProfileImage, std::string> ReadProfile(const std::string& path);

}  // namespace orvel
