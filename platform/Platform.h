#pragma once
// The one narrow interface through which the program reaches the operating
// system. X11Platform and WaylandPlatform implement it for the two kinds of
// desktop session (sharing LinuxPlatform's Secret Service, XDG and portal
// parts); FakePlatform keeps everything in memory for tests. Files, child
// processes, HTTP and the clock are used directly and are not part of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelko::platform {

// Global screen coordinates in points: origin at the bottom-left corner of
// the primary screen, y pointing up, unless a comment says otherwise.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect frame;          // the whole screen
    Rect visibleFrame;   // without panels and docks
    double scale = 1;    // pixels per point
    bool operator==(const Screen&) const = default;
};

// What the system screenshot tool is asked to do: a fixed region given in
// top-left-origin points, or the whole screen.
struct ScreenshotRequest {
    enum class Kind { region, screen };
    std::string path;
    Kind kind = Kind::region;
    Rect region;  // for Kind::region
};

// One screen's picture as it was when the desktop was frozen, in the screen's
// own pixels (its frame times its scale): 0xAARRGGBB words, row after row.
struct Picture {
    Screen screen;
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<uint32_t>> pixels;
};

// The desktop at the moment a snap starts: every screen's picture, primary
// first, and where the windows were, topmost first. windowsKnown is false
// where the system does not tell (Wayland), and windows is then empty.
struct FrozenDesktop {
    std::vector<Picture> pictures;
    std::vector<Rect> windows;
    bool windowsKnown = false;
};

enum class MouseAction { move, press, drag, release };

// What a freeze tells while it waits: the desktop asks the user whether Zelko
// may see the screen, and later that the question is over (answered or not).
enum class FreezeWait { permission, over };

// How the user starts a snap from the keyboard, as registering the hotkey
// found out: the program holds the keys itself (X11), the desktop's global
// shortcuts deliver them (the GlobalShortcuts portal), another program holds
// them, or the desktop offers no way at all (the user binds `zelko --snap`).
struct HotKey {
    enum class Way { held, shortcut, taken, unavailable };
    Way way = Way::unavailable;
    // What to press, as the desktop describes it, when there is a way.
    std::string keys;
    bool ready() const { return way == Way::held || way == Way::shortcut; }
    bool operator==(const HotKey&) const = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Screens, the primary one first.
    virtual std::vector<Screen> screens() = 0;
    // Pointer position, readable at any moment.
    virtual Point pointer() = 0;

    // Whether the desktop lets Zelko see the screen, as far as is known
    // without asking anyone: false where the desktop keeps a refusal (GNOME
    // keeps one "Deny" for every program outside a sandbox).
    virtual bool screenRecordingAllowed() = 0;
    // Forgets a kept refusal, so that the desktop asks the user again at the
    // next snap. Only on the user's word: the refusal may be shared.
    virtual void requestScreenRecording() = 0;

    // Asks for Control+Super+T for the whole session. The handler runs on the
    // main thread at every press; whenKnown runs once on the main thread, at
    // once or later (a desktop may ask the user first), with what came of it.
    virtual void registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) = 0;

    // Whether a top-level window opens where it is asked to (X11), or the
    // compositor decides (Wayland): then the popup opens inside the selection
    // screen instead.
    virtual bool placesWindows() = 0;

    // Takes the pictures of every screen and the windows' places, for the
    // selection screen. whenReady runs on the main thread, with the desktop,
    // or with none and the reason it could not be seen.
    // whileWaiting runs on the main thread when the freeze starts and ends
    // waiting on the user (the desktop asks for permission first). A freeze withdrawn by
    // cancelFreeze() ends with no desktop and an empty failure.
    virtual void freeze(std::function<void(std::optional<FrozenDesktop>, const std::string& failure)> whenReady,
                        std::function<void(FreezeWait)> whileWaiting) = 0;
    // Withdraws the freeze under way, and any question the desktop asks for
    // it; nothing when none runs.
    virtual void cancelFreeze() = 0;
    // Takes a screenshot into request.path and waits for it; a tool that
    // cannot be started or a desktop that refuses writes nothing.
    virtual void takeScreenshot(const ScreenshotRequest& request) = 0;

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
    virtual bool loginItemEnabled() = 0;
    // Both throw the system's error when the change cannot be made.
    virtual void registerLoginItem() = 0;
    virtual void unregisterLoginItem() = 0;

    // The desktop's light or dark preference: onChange runs on the main thread
    // with the preference once it is known and again whenever it changes;
    // none means the desktop states no preference (or cannot be asked).
    virtual void watchDarkPreference(std::function<void(std::optional<bool> dark)> onChange) = 0;

    // A synthetic mouse event at a point in top-left-origin points.
    virtual void postMouse(MouseAction action, Point at) = 0;
};

}  // namespace zelko::platform
