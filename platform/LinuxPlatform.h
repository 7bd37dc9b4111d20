#pragma once
// What every Linux desktop session shares: screens through Qt, the Secret
// Service, a settings file, an XDG autostart entry and the Settings portal's
// light or dark preference. The session's own parts (pointer, hotkey, the
// frozen desktop, screenshots, synthetic mouse events) are left to
// X11Platform and WaylandPlatform; forSession() picks the one Qt runs on.
#include <memory>

#include "LoginItem.h"
#include "Platform.h"
#include "SettingsFile.h"

namespace zelko::platform {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();

    // The platform for the session Qt's application runs in: Wayland when
    // Qt's platform is wayland, X11 otherwise.
    static std::unique_ptr<LinuxPlatform> forSession();

    std::vector<Screen> screens() override;
    // No Linux desktop asks before a program records the screen: the portal
    // asks, where it does, at each screenshot.
    bool screenRecordingAllowed() override;
    void requestScreenRecording() override;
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

protected:
    double primaryScale();

private:
    SettingsFile settings_;
    LoginItem loginItem_;
};

}  // namespace zelko::platform
