/*
 * Answers the platform calls by handing them to the X11, Qt, keyring and portal helpers, adding
 * the conversions between their units and the interface's. Positions pass through primaryScale(),
 * which divides pixels into points for pointer() and multiplies points into pixels for
 * postMouse(). Settings and the login entry live in two members set up by the constructor, while
 * the other calls keep no state here.
 */
#include "LinuxPlatform.h"

#include <QCoreApplication>

#include "AppearancePortal.h"

#include "Directories.h"
#include "FreezeX11.h"
#include "HotKeyX11.h"
#include "MouseXTest.h"
#include "PointerX11.h"
#include "ScreensQt.h"
#include "ScreenshotMaim.h"
#include "SecretStore.h"

namespace zelko::platform {

LinuxPlatform::LinuxPlatform()
    : settings_(SettingsFile::defaultPath()), loginItem_(LoginItem::defaultPath(), Directories::executable()) {}

std::vector<Screen> LinuxPlatform::screens() { return ScreensQt::list(); }

// Falls back to 1 when there is no screen or its scale is not positive, so pointer() can divide by
// the result.
double LinuxPlatform::primaryScale() {
    const auto all = screens();
    return all.empty() || all.front().scale <= 0 ? 1.0 : all.front().scale;
}

// Turns top-left pixels into bottom-left points: at scale 2 on a screen 900 points high, pixel
// (400, 300) becomes (200, 750). A failed query gives (0, 0), which looks the same as the
// bottom-left corner.
Point LinuxPlatform::pointer() {
    const auto state = PointerX11::query();
    if (!state) return {};
    const auto all = screens();
    const double scale = primaryScale();
    const double height = all.empty() ? 0 : all.front().frame.height;
    return {state->x / scale, height - state->y / scale};
}

bool LinuxPlatform::screenRecordingAllowed() { return true; }

// X11 lets every client read the screen; there is nothing to ask for.
void LinuxPlatform::requestScreenRecording() {}

bool LinuxPlatform::registerHotKey(std::function<void()> handler) { return HotKeyX11::grab(std::move(handler)); }

// whenReady runs on the calling thread before this returns, so the caller must be prepared for its
// callback during the call.
void LinuxPlatform::freeze(std::function<void(std::optional<FrozenDesktop>, const std::string& failure)> whenReady) {
    std::string failure;
    std::optional<FrozenDesktop> desktop = FreezeX11::freeze(failure);
    whenReady(std::move(desktop), failure);
}

void LinuxPlatform::takeScreenshot(const ScreenshotRequest& request) {
    ScreenshotMaim::run(request, primaryScale());
}

bool LinuxPlatform::secretExists(const std::string& service, const std::string& account) {
    return SecretStore::exists(service, account);
}

std::optional<std::string> LinuxPlatform::readSecret(const std::string& service, const std::string& account) {
    return SecretStore::read(service, account);
}

// Nothing is caught here, so an error thrown by the store reaches the caller; the same goes for
// clearSecret().
void LinuxPlatform::storeSecret(const std::string& service, const std::string& account, const std::string& secret) {
    SecretStore::store(service, account, secret);
}

void LinuxPlatform::clearSecret(const std::string& service, const std::string& account) {
    SecretStore::clear(service, account);
}

// A value of another type counts as false, even the string "true".
bool LinuxPlatform::boolSetting(const std::string& key) {
    const auto value = settings_.get(key);
    return value && value->is_boolean() && value->get<bool>();
}

void LinuxPlatform::setBoolSetting(const std::string& key, bool value) { settings_.set(key, value); }

// An empty string is returned as a value; only a missing key or a non-string gives none.
std::optional<std::string> LinuxPlatform::stringSetting(const std::string& key) {
    const auto value = settings_.get(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void LinuxPlatform::setStringSetting(const std::string& key, const std::string& value) { settings_.set(key, value); }

bool LinuxPlatform::loginItemEnabled() { return loginItem_.enabled(); }
void LinuxPlatform::registerLoginItem() { loginItem_.enable(); }
void LinuxPlatform::unregisterLoginItem() { loginItem_.disable(); }

// The application object owns the listener, so it must exist before this call and the watch lasts
// as long as it does. Without a session bus, onChange runs with none before this returns.
void LinuxPlatform::watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) {
    AppearancePortal::watch(QCoreApplication::instance(), std::move(onChange));
}

// The y axis is not flipped as in pointer(), since the point already counts from the top. The
// casts drop fractions: 10.5 at scale 1.5 is 15.75 and becomes 15.
void LinuxPlatform::postMouse(MouseAction action, Point at) {
    const double scale = primaryScale();
    MouseXTest::post(action, static_cast<int>(at.x * scale), static_cast<int>(at.y * scale));
}

}  // namespace zelko::platform
