/*
 * Builds the list's text by appending each line and a line feed.
 */
#include "id_log/id_list_text.h"

namespace orvel {

std::string IdListText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace orvel
