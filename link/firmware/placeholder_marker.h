#pragma once
// The placeholder image written by make_placeholder.py carries this text. The build looks
// for it in the image it embeds, so the tool knows from the bytes alone whether it holds
// unit firmware; nobody has to remember to flip a switch when the real image goes in.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvel {

inline constexpr std::string_view kPlaceholderMarker = "ORVEL FIRMWARE PLACEHOLDER";

// True when the marker appears anywhere in the image. Unit firmware never holds this text,
// and a match in the wrong place only stops an update, never starts one.
inline bool IsPlaceholderImage(std::span<const uint8_t> image) {
    const auto same = [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); };
    return std::search(image.begin(), image.end(), kPlaceholderMarker.begin(), kPlaceholderMarker.end(), same) !=
           image.end();
}

}  // namespace orvel
