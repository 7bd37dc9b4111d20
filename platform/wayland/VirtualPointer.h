#pragma once
// Synthetic mouse events on Wayland through the wlroots virtual-pointer
// protocol (sway and other wlroots compositors), over a connection of its
// own, for the demonstration's drag. Compositors without the protocol (GNOME,
// KDE Plasma) give an error. It moves the pointer only in absolute terms,
// over the whole desktop.
#include "platform/Platform.h"

namespace zelko::platform::VirtualPointer {

// One event at a point of the desktop's bounding box (top-left origin,
// points), whose size is given. Throws std::runtime_error when the compositor
// cannot be reached or has no virtual pointers. Any one thread at a time.
void post(MouseAction action, Point at, double width, double height);

}  // namespace zelko::platform::VirtualPointer
