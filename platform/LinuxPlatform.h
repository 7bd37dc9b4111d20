#pragma once
// The platform on a Linux desktop under X11: screens through Qt, pointer and
// hotkey through Xlib and xcb, the desktop frozen from the X server for the
// selection screen, maim as the screenshot tool for fixed regions, the Secret
// Service, a settings file, an XDG autostart entry and the Settings portal's
// light or dark preference. X11 has no permission
// to record the screen, so it is always allowed. Wayland is not handled.
#include "LoginItem.h"
#include "Platform.h"
#include "SettingsFile.h"

namespace zelko::platform {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();

    std::vector<Screen> screens() override;
    Point pointer() override;
    bool screenRecordingAllowed() override;
    void requestScreenRecording() override;
    bool registerHotKey(std::function<void()> handler) override;
    void freeze(std::function<void(std::optional<FrozenDesktop>, const std::string& failure)> whenReady) override;
    void takeScreenshot(const ScreenshotRequest& request) override;
    bool secretExists(const std::string& service, const std::string& account) override;
    std::optional<std::string> readSecret(const std::string& service, const std::string& account) override;
    void storeSecret(const std::string& service, const std::string& account, const std::string& secret) override;
    void clearSecret(const std::string& service, const std::string& account) override;
    bool boolSetting(const std::string& key) override;
    void setBoolSetting(const std::string& key, bool value) override;
    std::optional<std::string> stringSetting(const std::string& key) override;
    void setStringSetting(const std::string& key, const std::string& value) override;
    bool loginItemEnabled() override;
    void registerLoginItem() override;
    void unregisterLoginItem() override;
    void watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) override;
    void postMouse(MouseAction action, Point at) override;

private:
    double primaryScale();
    SettingsFile settings_;
    LoginItem loginItem_;
};

}  // namespace zelko::platform
