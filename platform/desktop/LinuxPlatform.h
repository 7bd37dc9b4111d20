#pragma once
// What every Linux desktop session shares: screens through Qt, the Secret
// Service (through the keyring helper, system/Keyring), a settings file, an
// XDG autostart entry and the Settings portal's light or dark preference.
// The session's own parts (pointer, hotkey, the frozen desktop, screenshots,
// synthetic mouse events) are left to X11Platform and WaylandPlatform.
#include <memory>

#include "system/Autostart.h"
#include "system/Keyring.h"
#include "platform/Platform.h"
#include "system/SettingsFile.h"

namespace zelko::platform {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();

    std::vector<Screen> screens() override;
    // No Linux desktop asks before a program records the screen: the portal
    // asks, where it does, at each screenshot.
    bool screenshotsAllowed() override;
    void forgetScreenshotRefusal() override;
    bool secretExists(const std::string& service, const std::string& account) override;
    std::optional<std::string> readSecret(const std::string& service, const std::string& account) override;
    void storeSecret(const std::string& service, const std::string& account, const std::string& secret) override;
    void clearSecret(const std::string& service, const std::string& account) override;
    bool boolSetting(const std::string& key) override;
    void setBoolSetting(const std::string& key, bool value) override;
    std::optional<std::string> stringSetting(const std::string& key) override;
    void setStringSetting(const std::string& key, const std::string& value) override;
    bool autostartEnabled() override;
    void enableAutostart() override;
    void disableAutostart() override;
    void watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) override;

protected:
    double primaryScale();

private:
    // Remembers, for the life of the agent, an unlock prompt the user
    // dismissed at a lookup.
    Keyring keyring_;
    SettingsFile settings_;
    Autostart autostart_;
};

}  // namespace zelko::platform
