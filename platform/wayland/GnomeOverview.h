#pragma once
// GNOME Shell's Activities overview, left before the desktop is frozen: while
// it is open, a new full-screen window shows only as a thumbnail inside it,
// and a picture of the screen shows the overview rather than the windows the
// user was reading. It does nothing on other desktops.
#include <functional>

namespace zelko::platform::GnomeOverview {

// Runs then on the main thread once the overview is closed and its closing
// animation over; at once when it is not open or cannot be asked.
void leave(std::function<void()> then);

}  // namespace zelko::platform::GnomeOverview
