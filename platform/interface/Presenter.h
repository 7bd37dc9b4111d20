#pragma once
// What the popup and the selection screen need from the desktop beyond Qt:
// whether windows open where they are asked to, whether translucent windows
// are blended, a window kept on every workspace, a window brought to the
// keyboard on the user's word, and clicks in other programs, which close the
// popup.
#include <cstdint>
#include <functional>
#include <optional>

namespace zelko::platform {

class Presenter {
public:
    virtual ~Presenter() = default;

    // Whether a top-level window opens where it is asked to (X11), or the
    // compositor decides (Wayland): then the popup opens inside the selection
    // screen instead.
    virtual bool placesWindows() = 0;

    // Whether a compositing manager blends translucent windows; where none
    // does, they would show on black.
    virtual bool compositing() = 0;
    // Asks for the window (its native id), before it is first shown, to appear
    // on every workspace and in no taskbar or pager. Does nothing where the
    // desktop has no such hint.
    virtual void floatEverywhere(unsigned long window) = 0;
    // Gives the shown window (its native id) the keyboard focus when the user
    // asked for it from outside Zelko, by starting it again: a request the
    // window manager must not take for a program stealing the focus.
    virtual void activate(unsigned long window) = 0;

    using ClickWatch = std::uint64_t;
    // Calls whenOutside on the main thread after each press of the left or
    // the right button outside every window of this program; none where
    // such clicks cannot be seen.
    virtual std::optional<ClickWatch> watchOutsideClicks(std::function<void()> whenOutside) = 0;
    // Stops that watch; unknown ones are ignored. Safe from inside a handler.
    virtual void unwatchOutsideClicks(ClickWatch watch) = 0;
};

}  // namespace zelko::platform
