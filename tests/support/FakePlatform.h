#pragma once
// An in-memory platform for tests: every facility is a field that a test sets
// before and reads after. Calls are recorded in order in `calls`.
#include <map>
#include <mutex>

#include "platform/Platform.h"

namespace zelko::platform {

class FakePlatform : public Platform {
public:
    std::vector<Screen> screenList{{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2}};
    Point pointerAt;
    bool recordingAllowed = true;
    // What registering the hotkey comes to; with hotKeyAnswerLater the
    // answer waits in hotKeyWhenKnown until a test gives it.
    HotKey hotKey{HotKey::Way::held, "Ctrl+Super+T"};
    bool hotKeyAnswerLater = false;
    std::function<void(HotKey)> hotKeyWhenKnown;
    std::function<void()> hotKeyHandler;
    bool windowsPlaced = true;
    std::vector<ScreenshotRequest> screenshots;
    std::function<void(const ScreenshotRequest&)> screenshotTool;  // may write the file
    // What freeze() hands over; by default one picture per screen of
    // screenList, whose pixel at (x, y) of screen i is pattern(i, x, y), and
    // no windows. With a freezeFailure other than Reason::none, freeze() fails
    // with it.
    std::optional<FrozenDesktop> frozenDesktop;
    FreezeFailure freezeFailure;
    // With freezeAsks, freeze() tells that it waits for the user's permission
    // and keeps its answer in pendingFreeze until a test gives one or
    // cancelFreeze() withdraws it.
    bool freezeAsks = false;
    std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> pendingFreeze;
    std::function<void(FreezeWait)> pendingWaiting;
    // Gives the held freeze its answer, as the desktop would once the user
    // chose.
    void answerFreeze(std::optional<FrozenDesktop> desktop, const FreezeFailure& failure);
    static uint32_t pattern(size_t screen, int x, int y);
    std::string screenshotFailure;
    std::map<std::pair<std::string, std::string>, std::string> secrets;
    // Runs before every secret call, outside the lock: a test may make it wait
    // (a keyring prompt nobody answers) or throw (a refused change).
    std::function<void(const std::string& call)> secretGate;
    // A locked keyring: lookups find nothing, while whether an item is stored
    // is still known, as the Secret Service tells it without unlocking.
    bool keyringLocked = false;
    std::optional<bool> darkPreference;
    std::function<void(std::optional<bool>)> darkPreferenceWatcher;
    std::map<std::string, bool> bools;
    std::map<std::string, std::string> strings;
    bool loginEnabled = false;
    bool loginRegistrationWorks = true;
    std::vector<std::pair<MouseAction, Point>> mouseEvents;
    std::vector<std::string> calls;
    // The presenter: whether translucent windows are blended, the windows
    // asked to float on every workspace, and the watchers of clicks in other
    // programs (none are given when clicksSeen is false).
    bool compositingManager = true;
    std::vector<unsigned long> floated;
    // The windows given the keyboard focus through activate(), in order.
    std::vector<unsigned long> activated;
    bool clicksSeen = true;
    std::map<ClickWatch, std::function<void()>> clickWatchers;
    // A click in another program: runs every watcher, as the desktop would.
    void clickOutside();

    std::vector<Screen> screens() override;
    Point pointer() override;
    bool screenshotsAllowed() override;
    void forgetScreenshotRefusal() override;
    void registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) override;
    bool placesWindows() override;
    void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                std::function<void(FreezeWait)> whileWaiting) override;
    void cancelFreeze() override;
    void takeScreenshot(const ScreenshotRequest& request) override;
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
    void postMouse(MouseAction action, Point at) override;
    bool compositing() override;
    void floatEverywhere(unsigned long window) override;
    void activate(unsigned long window) override;
    std::optional<ClickWatch> watchOutsideClicks(std::function<void()> whenOutside) override;
    void unwatchOutsideClicks(ClickWatch watch) override;

    size_t count(const std::string& call) const;

private:
    void record(const std::string& call);
    mutable std::recursive_mutex mutex_;
    ClickWatch nextWatch_ = 1;
};

}  // namespace zelko::platform
