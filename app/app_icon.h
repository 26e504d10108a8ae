#pragma once
// The application icon, drawn for this tool (app/icons/orveltool.svg, with PNG renderings
// in the desktop's icon sizes built into the program): the window's icon, and the one the
// desktop entry names when the tool is installed.
#include <QIcon>
#include <array>

namespace orvel {

// The sizes of the PNG renderings, in pixels, as installed in the hicolor icon theme.
inline constexpr std::array<int, 8> kApplicationIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon ApplicationIcon();

}  // namespace orvel
