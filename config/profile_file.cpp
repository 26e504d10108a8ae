#include "config/profile_file.h"

#include <algorithm>

#include "config/config_file.h"
#include "platform/file_io.h"

namespace orvel {

std::variant<ProfileImage, std::string> ReadProfile(const std::string& path) {
    // One byte more than an image, so that a longer file is told apart from an image.
    const FileHead head = ReadFileHead(path, kConfigImageSize + 1);
    if (head.error) return "não foi possível ler o perfil " + path + ": " + *head.error;
    if (const auto why = ConfigFileFault(head.bytes, head.size)) return InvalidConfigFileMessage(*why);
    ProfileImage image{};
    std::copy_n(head.bytes.begin(), kConfigImageSize, image.begin());
    if (const auto why = EditorRoundTripFault(image)) return InvalidConfigFileMessage(*why);
    return image;
}

}  // namespace orvel
