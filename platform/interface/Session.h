#pragma once
// The desktop session as a snap sees it: the screens, the pointer, the
// hotkey, the frozen desktop under the selection screen, screenshots and
// synthetic mouse events.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zelko::platform {

// What the system screenshot tool is asked to do: a fixed region given in
// global points, or the whole screen.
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
// may see the screen, or keeps Zelko waiting for its picture without asking
// anyone (for more than about a second); and later that the wait is over
// (answered or not).
enum class FreezeWait { permission, slow, over };

// Why a freeze ended without a desktop, as it happened; the program puts it
// in words for the user. none: nothing to tell, because the freeze was
// withdrawn or the user cancelled the desktop's own dialog.
struct FreezeFailure {
    enum class Reason {
        none,
        // The Screenshot portal is not installed.
        portalAbsent,
        // The desktop refused: an error from the portal, or the user's "Deny".
        refused,
        // The portal did not answer in time, with nobody being asked.
        portalSilent,
        // GNOME keeps a "Deny" for every program not installed as a Flatpak.
        deniedOnGnome,
        // GNOME's dialog went unanswered until GNOME stopped taking the answer.
        unansweredOnGnome,
        // The picture the desktop gave could not be read.
        unreadablePicture,
        // The portal ended without a picture although nobody was asked.
        portalGaveUp,
        // KDE's portal has no Pictures folder (subject) to save its picture in.
        noPicturesFolder,
        // No screen to read from the X server.
        noScreen,
        // The X server gave no picture of a screen (subject, its name).
        screenUnreadable,
    };
    Reason reason = Reason::none;
    // The folder or the screen the reason names; empty for the others.
    std::string subject;
    bool operator==(const FreezeFailure&) const = default;
};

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

class Session {
public:
    virtual ~Session() = default;

    // Screens, the primary one first.
    virtual std::vector<Screen> screens() = 0;
    // Pointer position, readable at any moment.
    virtual Point pointer() = 0;

    // Whether the desktop lets Zelko see the screen, as far as is known
    // without asking anyone: false where the desktop keeps a refusal (GNOME
    // keeps one "Deny" for every program outside a sandbox).
    virtual bool screenshotsAllowed() = 0;
    // Forgets a kept refusal, so that the desktop asks the user again at the
    // next snap. Only on the user's word: the refusal may be shared.
    virtual void forgetScreenshotRefusal() = 0;

    // Asks for Control+Super+T for the whole session. The handler runs on the
    // main thread at every press; whenKnown runs once on the main thread, at
    // once or later (a desktop may ask the user first), with what came of it.
    virtual void registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) = 0;

    // Takes the pictures of every screen and the windows' places, for the
    // selection screen. whenReady runs on the main thread, with the desktop,
    // or with none and why it could not be seen.
    // whileWaiting runs on the main thread when the freeze starts and ends
    // waiting on the user (the desktop asks for permission first) or on a
    // slow desktop; the picture is never taken while something of Zelko's is
    // on the screen for that wait. A freeze withdrawn by
    // cancelFreeze() ends with no desktop and a failure of Reason::none.
    virtual void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                        std::function<void(FreezeWait)> whileWaiting) = 0;
    // Withdraws the freeze under way, and any question the desktop asks for
    // it; nothing when none runs.
    virtual void cancelFreeze() = 0;
    // Takes a screenshot into request.path and waits for it; a tool that
    // cannot be started or a desktop that refuses writes nothing.
    virtual void takeScreenshot(const ScreenshotRequest& request) = 0;

    // A synthetic mouse event at a point in global points.
    virtual void postMouse(MouseAction action, Point at) = 0;
};

}  // namespace zelko::platform
