#pragma once
// The platform in an X11 session: pointer and hotkey through Xlib and xcb,
// the desktop frozen from the X server for the selection screen, maim as the
// screenshot tool for fixed regions and XTest for synthetic mouse events.
// Windows open where they are asked to.
#include "desktop/LinuxPlatform.h"

namespace zelko::platform {

class X11Platform : public LinuxPlatform {
public:
    Point pointer() override;
    void registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) override;
    bool placesWindows() override;
    bool compositing() override;
    void floatEverywhere(unsigned long window) override;
    void activate(unsigned long window) override;
    std::optional<ClickWatch> watchOutsideClicks(std::function<void()> whenOutside) override;
    void unwatchOutsideClicks(ClickWatch watch) override;
    void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                std::function<void(FreezeWait)> whileWaiting) override;
    void cancelFreeze() override;
    void takeScreenshot(const ScreenshotRequest& request) override;
    void postMouse(MouseAction action, Point at) override;
};

}  // namespace zelko::platform
