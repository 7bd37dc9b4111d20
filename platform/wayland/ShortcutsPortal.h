#pragma once
// The hotkey on Wayland through the GlobalShortcuts portal: a session with one
// shortcut, "Translate an area", preferably Control+Super+T, bound anew at
// every start (the desktop may let the user change the keys, and remembers
// them). Desktops without the portal (GNOME before 48, wlroots desktops)
// report that there is no way; their users bind `zelko --snap` instead. It
// does not grab anything itself.
#include <functional>

#include "Platform.h"

namespace zelko::platform::ShortcutsPortal {

inline constexpr const char* shortcutId = "translate-area";

// onPress runs on the main thread at every activation; whenKnown once, with
// HotKey::Way::shortcut and the keys the desktop describes, or with
// HotKey::Way::unavailable.
void bind(std::function<void()> onPress, std::function<void(HotKey)> whenKnown);

}  // namespace zelko::platform::ShortcutsPortal
