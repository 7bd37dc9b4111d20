#pragma once
// The normal start of the tray agent, free of any window system so that
// tests drive it with the fake platform.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zelko::Startup {

// The parts of a normal start that belong to the desktop side.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void showTrayIcon() = 0;  // the tray icon with its image
    virtual void buildMenu() = 0;       // the tray icon's menu
    // Runs a job that may wait on the keyring's unlock prompt, away from the
    // main thread.
    virtual void offMainThread(std::function<void()> job) = 0;
};

struct Started {
    bool firstStart = false;  // this start registered autostart
};

// The start-up log line for what came of the hotkey.
std::string hotKeyLine(const platform::HotKey& hotKey);

// What the start knows of the user's OpenAI key: read (from the keyring or
// the environment), saved in a keyring that is locked (so not read), or
// nowhere.
enum class Key { found, locked, missing };
// Found when the key was read, else locked when the keyring holds one.
Key keyState(bool read, bool saved);
// The start's line on the screen permission and the readers a snap will try,
// in their order: the user's own OpenAI key first when there is one (once
// the keyring is unlocked, when it is locked), then the maker's server, then
// the free reader where its engine is installed.
std::string readersLine(bool recording, Key key, bool freeReader);

// The normal start in its fixed order: status item, menu, hotkey (whose log
// line is written, and onHotKey run, once the desktop has answered), the
// screen-recording check, the permission and key log line, the
// permission request when needed, and the one-time autostart registration.
// The key log line is written by a job off the main thread, since looking up
// the key may wait on the keyring.
Started start(platform::Platform& platform, Shell& shell, std::function<void()> hotKeyHandler,
              std::function<void(platform::HotKey)> onHotKey = {});

// The Qt platform to ask for, or none to leave Qt's own choice: whatever
// QT_QPA_PLATFORM forces; else Wayland when a compositor answers; else Qt's
// choice (X11) when an X server answers; else the offscreen platform, for the
// modes that draw nothing on screen.
std::optional<std::string> qtPlatform(bool forced, bool waylandReachable, bool x11Reachable);

}  // namespace zelko::Startup
