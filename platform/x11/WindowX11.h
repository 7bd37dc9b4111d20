#pragma once
// Window-manager hints that Qt has no words for. They need a QGuiApplication
// on the xcb platform and do nothing elsewhere.

namespace zelko::platform::WindowX11 {

// Whether a compositing manager runs (it owns _NET_WM_CM_S<screen>), so that
// translucent windows are blended rather than shown on black.
bool compositing();

// Asks for the window, before it is first shown, to appear on every
// workspace and in no taskbar or pager. Takes the X window id.
void floatEverywhere(unsigned long window);

// Asks the window manager to give the shown window the keyboard focus, dated
// now: Qt dates its own request with the last event Zelko saw, which a
// window manager that prevents focus stealing refuses once the user has
// pressed a key elsewhere since.
void activate(unsigned long window);

}  // namespace zelko::platform::WindowX11
