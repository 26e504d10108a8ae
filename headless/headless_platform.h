#pragma once
// The platform of the windowless mode: boxes that never wait for anyone, no web, no shell.
#include <functional>
#include <string>
#include <vector>

#include "platform/message_boxes.h"
#include "platform/web.h"

namespace orvel {

// Records each box and tells `onShow` of it; answers at once (OK, or No to a question).
class HeadlessMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        std::string text;
        std::string caption;
    };
    std::vector<Shown> shown;
    std::function<void(const Shown&)> onShow;
    int Show(const std::string& text, const std::string& caption, uint32_t flags) override {
        shown.push_back({text, caption});
        if (onShow) onShow(shown.back());
        return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
    }
};

class NoShell : public Shell {
public:
    void Open(const std::string&) override {}
};

}  // namespace orvel
