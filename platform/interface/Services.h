#pragma once
// The operating system's services that need no window: the user's secrets,
// the program's settings, starting at login and the light or dark
// preference. The readers take this role to read a key or a setting, and
// nothing more of the platform.
#include <functional>
#include <optional>
#include <string>

namespace zelko::platform {

class Services {
public:
    virtual ~Services() = default;

    // One secret, named by service and account. A lookup that fails reads as
    // none; a store or a removal that did not happen throws the keyring's
    // error. Every call may wait on an unlock prompt for as long as the user
    // leaves it open: never make one on the main thread.
    // Whether the secret is stored, locked or not, asked without unlocking
    // anything (so never with a prompt); a failure reads as not stored.
    virtual bool secretExists(const std::string& service, const std::string& account) = 0;
    virtual std::optional<std::string> readSecret(const std::string& service, const std::string& account) = 0;
    virtual void storeSecret(const std::string& service, const std::string& account, const std::string& secret) = 0;
    virtual void clearSecret(const std::string& service, const std::string& account) = 0;

    // Persistent settings shared by every key; safe from any thread.
    virtual bool boolSetting(const std::string& key) = 0;  // false when absent
    virtual void setBoolSetting(const std::string& key, bool value) = 0;
    virtual std::optional<std::string> stringSetting(const std::string& key) = 0;
    virtual void setStringSetting(const std::string& key, const std::string& value) = 0;

    // Starting the program when the user logs in.
    virtual bool autostartEnabled() = 0;
    // Both throw the system's error when the change cannot be made.
    virtual void enableAutostart() = 0;
    virtual void disableAutostart() = 0;

    // The desktop's light or dark preference: onChange runs on the main thread
    // with the preference once it is known and again whenever it changes;
    // none means the desktop states no preference (or cannot be asked).
    virtual void watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) = 0;

};

}  // namespace zelko::platform
