#pragma once
// The production list as text: the listed identifiers, one per line.
#include <string>
#include <vector>

namespace orvel {

// Every line followed by a line feed; nothing for an empty list.
std::string IdListText(const std::vector<std::string>& lines);

}  // namespace orvel
