/*
 * Answers platform calls from plain fields and keeps what callers did, so a test can steer and
 * inspect them without a real desktop. Callbacks for the hotkey and for a frozen desktop either
 * run inside the call that passes them or are held until the test answers, while click watchers
 * run when the test reports a click. Secret calls pass through a test's hook first and then reach
 * the stored map. The mutex covers the call log, secrets, settings and mouse events; the other
 * fields are used without it, so threads must not share them unguarded.
 */
#include "support/FakePlatform.h"

#include <algorithm>
#include <system_error>

namespace zelko::platform {

void FakePlatform::record(const std::string& call) {
    std::lock_guard guard(mutex_);
    calls.push_back(call);
}

// Matches the whole recorded text. setBoolSetting() records its key too, so counting
// "setBoolSetting" alone finds none of its calls.
size_t FakePlatform::count(const std::string& call) const {
    std::lock_guard guard(mutex_);
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

std::vector<Screen> FakePlatform::screens() { return screenList; }
Point FakePlatform::pointer() { return pointerAt; }

bool FakePlatform::screenshotsAllowed() {
    record("screenshotsAllowed");
    return recordingAllowed;
}

void FakePlatform::forgetScreenshotRefusal() { record("forgetScreenshotRefusal"); }

void FakePlatform::registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) {
    record("registerHotKey");
    // A hotkey that is not ready leaves the handler kept earlier in place; `whenKnown` still gets
    // the outcome.
    if (hotKey.ready()) hotKeyHandler = std::move(handler);
    if (hotKeyAnswerLater) hotKeyWhenKnown = std::move(whenKnown);
    else whenKnown(hotKey);
}

bool FakePlatform::placesWindows() { return windowsPlaced; }

// Packs the low bytes of x, y and screen under a top byte of FF: pattern(1, 2, 3) is 0xFF020301.
// Values repeat every 256 pixels, so x = 258 looks like x = 2.
uint32_t FakePlatform::pattern(size_t screen, int x, int y) {
    return 0xFF000000u | (static_cast<uint32_t>(x) & 0xFF) << 16 | (static_cast<uint32_t>(y) & 0xFF) << 8 |
           static_cast<uint32_t>(screen & 0xFF);
}

void FakePlatform::freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                          std::function<void(FreezeWait)> whileWaiting) {
    record("freeze");
    // The cases are tried in order: a held answer comes before a set failure, and that before a
    // set desktop. Apart from the held one, `whenReady` runs before freeze() returns.
    if (freezeAsks) {
        // Held until the test answers, as a desktop asking the user would.
        pendingFreeze = std::move(whenReady);
        pendingWaiting = std::move(whileWaiting);
        if (pendingWaiting) pendingWaiting(FreezeWait::permission);
        return;
    }
    if (freezeFailure.reason != FreezeFailure::Reason::none) return whenReady(std::nullopt, freezeFailure);
    if (frozenDesktop) return whenReady(frozenDesktop, {});
    FrozenDesktop desktop;
    desktop.windowsKnown = true;
    for (size_t index = 0; index < screenList.size(); ++index) {
        const Screen& screen = screenList[index];
        // Frames are scaled to pixels and fractions cut: a width of 1440 at scale 2 gives 2880.
        const int width = static_cast<int>(screen.frame.width * screen.scale);
        const int height = static_cast<int>(screen.frame.height * screen.scale);
        auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) (*pixels)[static_cast<size_t>(y) * width + x] = pattern(index, x, y);
        desktop.pictures.push_back({screen, width, height, std::move(pixels)});
    }
    whenReady(std::move(desktop), {});
}

void FakePlatform::cancelFreeze() {
    record("cancelFreeze");
    if (!pendingFreeze) return;
    answerFreeze(std::nullopt, {});
}

void FakePlatform::answerFreeze(std::optional<FrozenDesktop> desktop, const FreezeFailure& failure) {
    // Both callbacks leave the fields before either runs, so one that starts a new freeze fills
    // empty fields that are not wiped afterwards. The wait is reported over before the result
    // arrives, and with nothing held the call does nothing.
    auto whenReady = std::move(pendingFreeze);
    auto whileWaiting = std::move(pendingWaiting);
    pendingFreeze = nullptr;
    pendingWaiting = nullptr;
    if (whileWaiting) whileWaiting(FreezeWait::over);
    if (whenReady) whenReady(std::move(desktop), failure);
}

void FakePlatform::takeScreenshot(const ScreenshotRequest& request) {
    record("takeScreenshot");
    screenshots.push_back(request);
    if (screenshotTool) screenshotTool(request);
}

// A locked keyring is looked up directly, without secretGate. Otherwise readSecret() decides, so a
// gate that throws makes the item seem missing.
bool FakePlatform::secretExists(const std::string& service, const std::string& account) {
    if (keyringLocked) {
        std::lock_guard guard(mutex_);
        return secrets.contains({service, account});
    }
    return readSecret(service, account).has_value();
}

std::optional<std::string> FakePlatform::readSecret(const std::string& service, const std::string& account) {
    if (secretGate) {
        try {
            secretGate("readSecret");
        } catch (const std::exception&) {
            return std::nullopt;  // a failed lookup reads as none
        }
    }
    if (keyringLocked) return std::nullopt;
    std::lock_guard guard(mutex_);
    const auto found = secrets.find({service, account});
    if (found == secrets.end()) return std::nullopt;
    return found->second;
}

void FakePlatform::storeSecret(const std::string& service, const std::string& account, const std::string& secret) {
    // Unlike in readSecret(), an exception from the gate reaches the caller, and the stored secret
    // stays as it was.
    if (secretGate) secretGate("storeSecret");
    std::lock_guard guard(mutex_);
    secrets[{service, account}] = secret;
}

void FakePlatform::clearSecret(const std::string& service, const std::string& account) {
    if (secretGate) secretGate("clearSecret");
    std::lock_guard guard(mutex_);
    secrets.erase({service, account});
}

bool FakePlatform::boolSetting(const std::string& key) {
    std::lock_guard guard(mutex_);
    const auto found = bools.find(key);
    return found != bools.end() && found->second;
}

void FakePlatform::setBoolSetting(const std::string& key, bool value) {
    std::lock_guard guard(mutex_);
    // record() takes the mutex again while it is held here, which works because the mutex is
    // recursive.
    record("setBoolSetting " + key);
    bools[key] = value;
}

std::optional<std::string> FakePlatform::stringSetting(const std::string& key) {
    std::lock_guard guard(mutex_);
    const auto found = strings.find(key);
    if (found == strings.end()) return std::nullopt;
    return found->second;
}

void FakePlatform::setStringSetting(const std::string& key, const std::string& value) {
    std::lock_guard guard(mutex_);
    strings[key] = value;
}

bool FakePlatform::autostartEnabled() { return loginEnabled; }

void FakePlatform::enableAutostart() {
    record("enableAutostart");
    // The attempt is already recorded when this throws, and loginEnabled keeps its value.
    if (!loginRegistrationWorks) throw std::system_error(EACCES, std::generic_category(), "cannot write the autostart entry");
    loginEnabled = true;
}

void FakePlatform::disableAutostart() {
    record("disableAutostart");
    if (!loginRegistrationWorks) throw std::system_error(EACCES, std::generic_category(), "cannot remove the autostart entry");
    loginEnabled = false;
}

void FakePlatform::watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) {
    record("watchDarkPreference");
    darkPreferenceWatcher = onChange;
    if (onChange) onChange(darkPreference);
}

void FakePlatform::postMouse(MouseAction action, Point at) {
    std::lock_guard guard(mutex_);
    mouseEvents.emplace_back(action, at);
}

bool FakePlatform::compositing() { return compositingManager; }

void FakePlatform::floatEverywhere(unsigned long window) {
    record("floatEverywhere");
    floated.push_back(window);
}

void FakePlatform::activate(unsigned long window) {
    record("activate");
    activated.push_back(window);
}

std::optional<Presenter::ClickWatch> FakePlatform::watchOutsideClicks(std::function<void()> whenOutside) {
    if (!clicksSeen) return std::nullopt;
    // Numbers only go up, so an old one passed to unwatchOutsideClicks() cannot remove a newer
    // watcher.
    const ClickWatch watch = nextWatch_++;
    clickWatchers[watch] = std::move(whenOutside);
    return watch;
}

void FakePlatform::unwatchOutsideClicks(ClickWatch watch) { clickWatchers.erase(watch); }

void FakePlatform::clickOutside() {
    // A watcher may remove itself or others while it runs.
    auto watchers = clickWatchers;
    // Looping over the copy keeps the iteration valid, and the lookup skips watchers removed
    // meanwhile: if 1 removes 2, 2 does not run. One added during the loop waits for the next
    // click.
    for (auto& [watch, handler] : watchers)
        if (clickWatchers.count(watch)) handler();
}

}  // namespace zelko::platform
