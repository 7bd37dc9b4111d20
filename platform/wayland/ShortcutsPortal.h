#pragma once
// The hotkey on Wayland through the GlobalShortcuts portal: a session with one
// shortcut, "Translate an area", preferably Control+Super+T, bound anew at
// every start under one name (the desktop may let the user change the keys,
// and remembers them under that name). The shortcut counts as held only when
// the desktop's answer lists it bound. Desktops without the portal (GNOME
// before 48, wlroots desktops) report that there is no way; their users bind
// `zelko --snap` instead. It does not grab anything itself.
#include <functional>

#include "platform/Platform.h"

namespace zelko::platform::ShortcutsPortal {

inline constexpr const char* shortcutId = "translate-area";
// The session's name, the same at every start: the desktop keeps the keys
// the user chose under it.
inline constexpr const char* sessionToken = "zelko";

// onPress runs on the main thread at every activation; whenKnown once, with
// HotKey::Way::shortcut and the keys the desktop describes, or with
// HotKey::Way::unavailable.
void bind(std::function<void()> onPress, std::function<void(HotKey)> whenKnown);

}  // namespace zelko::platform::ShortcutsPortal
