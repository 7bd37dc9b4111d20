/*
 * Answers the platform's calls in an X11 session by passing them to helpers, keeping no state of
 * its own. Coordinates are converted on the way: the helpers count X11 pixels, the callers count
 * points. Where the interface reports through a callback, for the hotkey and the freeze, the
 * outcome is known at once and the callback runs before the call returns.
 */
#include "x11/X11Platform.h"

#include "x11/ClicksX11.h"
#include "x11/FreezeX11.h"
#include "x11/HotKeyX11.h"
#include "x11/MouseXTest.h"
#include "x11/PointerX11.h"
#include "x11/ScreenshotMaim.h"
#include "x11/WindowX11.h"
#include "platform/SnapHotKey.h"

namespace zelko::platform {

// With a scale of 2, the pixel (300, 200) becomes the point (150, 100). When the query gives
// nothing, the answer is a default Point.
Point X11Platform::pointer() {
    const auto state = PointerX11::query();
    if (!state) return {};
    // X11 pixels, from the same corner as the program's points.
    const double scale = primaryScale();
    return {state->x / scale, state->y / scale};
}

void X11Platform::registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) {
    const bool held = HotKeyX11::grab(std::move(handler));
    whenKnown(held ? HotKey{HotKey::Way::held, keyNames(snapHotKey)} : HotKey{HotKey::Way::taken, ""});
}

bool X11Platform::placesWindows() { return true; }

bool X11Platform::compositing() { return WindowX11::compositing(); }

void X11Platform::floatEverywhere(unsigned long window) { WindowX11::floatEverywhere(window); }

void X11Platform::activate(unsigned long window) { WindowX11::activate(window); }

std::optional<Presenter::ClickWatch> X11Platform::watchOutsideClicks(std::function<void()> whenOutside) {
    return ClicksX11::watch(std::move(whenOutside));
}

void X11Platform::unwatchOutsideClicks(ClickWatch watch) { ClicksX11::unwatch(watch); }

// The waiting callback is left unnamed because nothing here calls it.
void X11Platform::freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                         std::function<void(FreezeWait)>) {
    FreezeFailure failure;
    std::optional<FrozenDesktop> desktop = FreezeX11::freeze(failure);
    whenReady(std::move(desktop), failure);
}

// The X server's picture is taken at once: there is never one to withdraw.
void X11Platform::cancelFreeze() {}

void X11Platform::takeScreenshot(const ScreenshotRequest& request) { ScreenshotMaim::run(request, primaryScale()); }

// The inverse of pointer(): points are multiplied back into pixels and the fraction is cut, so 101
// at scale 1.5 becomes 151.
void X11Platform::postMouse(MouseAction action, Point at) {
    const double scale = primaryScale();
    MouseXTest::post(action, static_cast<int>(at.x * scale), static_cast<int>(at.y * scale));
}

}  // namespace zelko::platform
