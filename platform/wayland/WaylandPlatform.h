#pragma once
// The platform in a Wayland session, as a native client: the desktop frozen
// and screenshots taken through the Screenshot portal, the hotkey through the
// GlobalShortcuts portal where the desktop has it, synthetic mouse events
// through the wlroots virtual-pointer protocol where the compositor offers
// it. A Wayland client cannot read the pointer outside its own windows nor
// place its windows: the compositor does.
#include "desktop/LinuxPlatform.h"

namespace zelko::platform {

class WaylandPlatform : public LinuxPlatform {
public:
    ~WaylandPlatform() override;
    Point pointer() override;
    void registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) override;
    bool placesWindows() override;
    bool compositing() override;
    void floatEverywhere(unsigned long window) override;
    void activate(unsigned long window) override;
    std::optional<ClickWatch> watchOutsideClicks(std::function<void()> whenOutside) override;
    void unwatchOutsideClicks(ClickWatch watch) override;
    // GNOME keeps a refusal to take screenshots; forgetting it lets GNOME
    // ask again.
    bool screenshotsAllowed() override;
    void forgetScreenshotRefusal() override;
    void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                std::function<void(FreezeWait)> whileWaiting) override;
    void cancelFreeze() override;
    void takeScreenshot(const ScreenshotRequest& request) override;
    void postMouse(MouseAction action, Point at) override;
};

}  // namespace zelko::platform
