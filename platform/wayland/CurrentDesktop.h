#pragma once
// Which desktop the session runs, as XDG_CURRENT_DESKTOP names it (a list
// such as "ubuntu:GNOME"), for the few things only one desktop does its own
// way. It does not look at anything else.
#include <initializer_list>

namespace zelko::platform::CurrentDesktop {

// Whether any name of XDG_CURRENT_DESKTOP contains one of these, ignoring
// case.
bool is(std::initializer_list<const char*> names);

inline bool gnome() { return is({"gnome"}); }
inline bool kde() { return is({"kde"}); }
inline bool wlroots() { return is({"sway", "wlroots", "hyprland", "river", "wayfire", "labwc"}); }

}  // namespace zelko::platform::CurrentDesktop
