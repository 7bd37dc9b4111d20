#pragma once
// How a process starts: which command-line mode the arguments ask for, and
// the normal start of the tray agent. Both are free of any window system so
// that tests drive them with the fake platform.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform.h"

namespace zelko::Launch {

struct NormalStart {
    bool operator==(const NormalStart&) const = default;
};
struct OcrMode {
    std::string path;
    bool operator==(const OcrMode&) const = default;
};
struct MenubarIconMode {
    std::string path;
    bool operator==(const MenubarIconMode&) const = default;
};
struct PreviewMode {
    std::string first;
    std::string second;
    bool operator==(const PreviewMode&) const = default;
};
struct RegionMode {
    std::string rectangle;
    bool operator==(const RegionMode&) const = default;
};
struct DemoMode {
    std::string style;
    bool drag = false;
    std::optional<std::string> shot;
    bool operator==(const DemoMode&) const = default;
};
using Mode = std::variant<NormalStart, OcrMode, MenubarIconMode, PreviewMode, RegionMode, DemoMode>;

// The switches are tried in a fixed order, not in the order they stand on the
// command line; only the first occurrence of each counts, and a switch whose
// arguments are missing is passed over. The first element (the program's
// path) is searched too.
Mode dispatch(const std::vector<std::string>& args);

// --help and --version are answered before any switch is looked at.
enum class Info { none, help, version };
Info info(const std::vector<std::string>& args);
std::string usage();
// Prints the answer to --help or --version and says whether there was one.
bool answerInfo(const std::vector<std::string>& args);

bool has(const std::vector<std::string>& args, const std::string& flag);
// The argument after the first "--shot", if there is one.
std::optional<std::string> shotPath(const std::vector<std::string>& args);

// The parts of a normal start that belong to the desktop side.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void showStatusItem() = 0;  // the tray icon with its image
    virtual void buildMenu() = 0;       // the tray icon's menu
    // Runs a job that may wait on the keyring's unlock prompt, away from the
    // main thread.
    virtual void offMainThread(std::function<void()> job) = 0;
};

struct Started {
    bool firstStart = false;  // this start registered the login item
};

// The start-up log line for what came of the hotkey.
std::string hotKeyLine(const platform::HotKey& hotKey);
// The start's line on the screen permission and the readers a snap will try,
// in their order: the user's own OpenAI key first when there is one, then the
// maker's server, then the free reader where its engine is installed.
std::string readersLine(bool recording, bool keyFound, bool freeReader);

// The normal start in its fixed order: status item, menu, hotkey (whose log
// line is written, and onHotKey run, once the desktop has answered), the
// screen-recording check, the permission and key log line, the
// permission request when needed, and the one-time login-item registration.
// The key log line is written by a job off the main thread, since looking up
// the key may wait on the keyring.
Started start(platform::Platform& platform, Shell& shell, std::function<void()> hotKeyHandler,
              std::function<void(platform::HotKey)> onHotKey = {});

// The Qt platform to ask for, or none to leave Qt's own choice: whatever
// QT_QPA_PLATFORM forces; else Wayland when a compositor answers; else Qt's
// choice (X11) when an X server answers; else the offscreen platform, for the
// modes that draw nothing on screen.
std::optional<std::string> qtPlatform(bool forced, bool waylandReachable, bool x11Reachable);

// The snap request `zelko --snap` hands to the running agent, or runs once a
// normal start is done when no agent runs.
bool snapRequested(const std::vector<std::string>& args);

// Ends the process at once with the status, after flushing standard output.
// The modes may end from a worker thread while the event loop runs, so static
// destructors are skipped on purpose.
[[noreturn]] void end(int status);

}  // namespace zelko::Launch
