#pragma once
// What the tray menu, the key dialog and the welcome alert say and do,
// decided without any toolkit so that tests read them directly. The desktop
// side only draws them.
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/Session.h"
#include "platform/SnapHotKey.h"

namespace zelko::Menu {

enum class Action { translate, askForKey, toggleLogin, quit, none };

struct Item {
    std::string title;  // empty for a separator
    Action action = Action::none;
    bool checkable = false;
    bool checked = false;
    bool operator==(const Item&) const = default;
};

// The menu from top to bottom, for the key store's and autostart's
// current state. The first item names the keys only when they start a snap.
std::vector<Item> items(bool keySaved, bool loginEnabled,
                        const platform::HotKey& hotKey = {platform::HotKey::Way::held,
                                                          platform::keyNames(platform::snapHotKey)});

// Switches autostart; a failure is logged as "login item: <error>".
void toggleLogin(platform::Services& platform);

}  // namespace zelko::Menu

namespace zelko::KeyDialog {

enum class Button { save, cancel, remove };

inline constexpr const char* title = "Use your own OpenAI key (optional)";
std::string informativeText();
inline constexpr const char* placeholder = "sk-…";
inline constexpr int fieldWidth = 320;
inline constexpr int fieldHeight = 24;

// "Save", "Cancel", and "Remove key" when a key is saved.
std::vector<std::string> buttons(bool keySaved);

// Acts on the pressed button with the field's text: Save stores the trimmed
// text unless it is empty ("key saved"), Remove deletes the stored key ("key
// removed"), Cancel does nothing. Talks to the keyring, so it runs off the
// main thread. A change the keyring did not make is logged ("key not saved: "
// or "key not removed: " and the keyring's error) and thrown as a Fail that
// tells the user why, in the keyring's words.
void apply(platform::Services& platform, Button button, const std::string& fieldText);

// The text without Unicode white space and line breaks at either end.
std::string trimmed(const std::string& text);

}  // namespace zelko::KeyDialog

namespace zelko::Welcome {

inline constexpr const char* title = "Zelko is running";
// Where the words are read: in the welcome alert, with the tray's menu
// elsewhere, or in the window that holds the menu's items as its own buttons
// (where the desktop has no tray, or shows no tray menu).
enum class Shown { besideTrayMenu, withButtons };

// How to start a snap: the hotkey when it works (held by the agent or given
// by the desktop's global shortcuts), else the menu's item (or the button
// below the words) or a key bound to `zelko --snap` in the desktop's settings.
std::string text(const platform::HotKey& hotKey, Shown shown = Shown::besideTrayMenu);

// Added to the first start's greeting, which turned starting at login on.
inline constexpr const char* atLogin = "Zelko now starts when you log in; \"Open at login\" in its menu turns that off.";

enum class Button { ok, key, quit };
// "OK", the key button for the key store's state, "Quit Zelko".
std::vector<std::string> buttons(bool keySaved);

}  // namespace zelko::Welcome

// What Zelko says while GNOME asks whether it may take screenshots or the
// desktop is slow to give the screen, the buttons of the message about a
// refusal GNOME keeps, which only the user may lift, and the words for each
// way the desktop can fail to show the screen.
namespace zelko::ScreenPermission {

inline constexpr const char* waiting = "Allow Zelko to take screenshots in the dialog that GNOME shows.";
// Shown while the desktop takes more than a second to hand over the screen.
inline constexpr const char* slowDesktop = "Waiting for the desktop's screenshot…";
inline constexpr const char* askAgain = "Ask Again";
inline constexpr const char* close = "Close";
inline constexpr const char* cancel = "Cancel";

// What the user reads when the desktop could not be seen; empty for
// Reason::none, which has nothing to tell.
std::string failureText(const platform::FreezeFailure& failure);

}  // namespace zelko::ScreenPermission
