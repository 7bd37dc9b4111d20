/*
 * Answers the part of Platform that does not depend on the kind of session by forwarding each call
 * to a helper: Qt for screens, and the keyring, settings and autostart members built once in the
 * constructor. The logic of its own lies in the fallbacks for absent or mistyped values.
 */
#include "desktop/LinuxPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "desktop/AppearancePortal.h"
#include "base/Directories.h"
#include "screens/ScreensQt.h"

namespace zelko::platform {

LinuxPlatform::LinuxPlatform()
    : keyring_(Keyring::installedProgram()),
      settings_(SettingsFile::defaultPath()),
      autostart_(Autostart::defaultPath(), Directories::executable()) {}

std::vector<Screen> LinuxPlatform::screens() { return ScreensQt::list(); }

double LinuxPlatform::primaryScale() {
    // Takes the first screen listed as the primary one. With no screen, or a scale of zero or
    // less, the answer is 1.0.
    const auto all = screens();
    return all.empty() || all.front().scale <= 0 ? 1.0 : all.front().scale;
}

bool LinuxPlatform::screenshotsAllowed() { return true; }

void LinuxPlatform::forgetScreenshotRefusal() {}

bool LinuxPlatform::secretExists(const std::string& service, const std::string& account) {
    return keyring_.exists(service, account);
}

std::optional<std::string> LinuxPlatform::readSecret(const std::string& service, const std::string& account) {
    return keyring_.read(service, account);
}

void LinuxPlatform::storeSecret(const std::string& service, const std::string& account, const std::string& secret) {
    keyring_.store(service, account, secret);
}

void LinuxPlatform::clearSecret(const std::string& service, const std::string& account) {
    keyring_.clear(service, account);
}

// A missing key and a value of another type both read as false: the string "true" is not
// converted.
bool LinuxPlatform::boolSetting(const std::string& key) {
    const auto value = settings_.get(key);
    return value && value->is_boolean() && value->get<bool>();
}

void LinuxPlatform::setBoolSetting(const std::string& key, bool value) { settings_.set(key, value); }

std::optional<std::string> LinuxPlatform::stringSetting(const std::string& key) {
    const auto value = settings_.get(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void LinuxPlatform::setStringSetting(const std::string& key, const std::string& value) { settings_.set(key, value); }

bool LinuxPlatform::autostartEnabled() { return autostart_.enabled(); }
void LinuxPlatform::enableAutostart() { autostart_.enable(); }
void LinuxPlatform::disableAutostart() { autostart_.disable(); }

// The application object is the owner, so it must exist before this call, and the watch lasts as
// long as it does.
void LinuxPlatform::watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) {
    AppearancePortal::watch(QCoreApplication::instance(), std::move(onChange));
}

}  // namespace zelko::platform
