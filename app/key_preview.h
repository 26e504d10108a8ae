#pragma once
// Key preview: the window's key-down handler sees every key pressed in the window before
// the focused control does, and the key still reaches that control.
#include <QObject>
#include <cstdint>
#include <functional>

class QWidget;

namespace orvel {

// Windows virtual-key code of a Qt key event, which the key-down handler works with.
// Main-block digits give 0x30..0x39 and letters 0x41..0x5A whatever the shift state; keypad
// digits give 0x60..0x69. The digit row counts by its physical key, whatever symbol the
// layout gives it (Shift+1 is "!"; AZERTY gives & é " ' ( - è _ ç à without Shift):
// `nativeScanCode` (an X/evdev key code, 0 for synthetic events) names the key, and a
// `nativeVirtualKey` of '0'..'9' (a Windows virtual key, or an X keysym) names a digit key.
// The key code also recovers F12 where the desktop took it (Ctrl+Alt+F12 a console
// switch). 0 for keys without code.
uint16_t VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, uint32_t nativeScanCode,
                        uint32_t nativeVirtualKey = 0);

// Watches the application's key presses and hands those aimed at a widget of `window`
// to `handler` (virtual-key code, Shift, Alt, Ctrl held), before the widget gets them.
// Never consumes a key.
class KeyPreview : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(uint16_t key, bool shift, bool alt, bool ctrl)>;
    KeyPreview(QWidget* window, Handler handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Handler handler_;
};

}  // namespace orvel
