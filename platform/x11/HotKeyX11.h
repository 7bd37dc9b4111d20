#pragma once
// The global hotkey on X11: Control+Super+T grabbed on the root window, with
// every combination of CapsLock and NumLock, so the lock keys never matter.
// Presses reach the handler through Qt's native event filter, queued on the
// main thread. It needs a running QGuiApplication on the xcb platform; it
// does not handle Wayland.
#include <functional>

namespace zelko::platform::HotKeyX11 {

// False when there is no X connection or another client holds any variant.
bool grab(std::function<void()> handler);

}  // namespace zelko::platform::HotKeyX11
