/*
 * Chooses the words of the tray menu, the key dialog and the welcome text from the state passed
 * in, and carries out the two changes they offer: switching autostart and saving or removing the
 * key. The text functions keep no state, so callers ask again whenever something changes. The
 * windows match the button lists to their meaning by position. A failed autostart switch is only
 * logged, while a failed key change is logged and also thrown for the user to read.
 */
#include "app/Menu.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "key/KeyStore.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "platform/KeyNames.h"
#include "base/Names.h"

namespace zelko::Menu {

// With no key saved, autostart on and a hotkey that is not ready, this gives "Translate an area",
// a separator, "Use your own OpenAI key…", a checked "Open at login" and "Quit Zelko". The keys
// are added to the first title only when the hotkey is ready and its names are known.
std::vector<Item> items(bool keySaved, bool loginEnabled, const platform::HotKey& hotKey) {
    return {
        {hotKey.ready() && !hotKey.keys.empty()
             ? "Translate an area   " + platform::KeyNames::forLinux(hotKey.keys)
             : "Translate an area",
         Action::translate},
        {"", Action::none},
        {keySaved ? "Your OpenAI key: saved ✓ (change…)" : "Use your own OpenAI key…", Action::askForKey},
        {"Open at login", Action::toggleLogin, true, loginEnabled},
        {"Quit Zelko", Action::quit},
    };
}

// The direction comes from what the platform reports now, not from the menu's check mark. No error
// leaves this function, so a caller learns the outcome only by reading the state again.
void toggleLogin(platform::Services& platform) {
    try {
        if (platform.autostartEnabled()) platform.disableAutostart();
        else platform.enableAutostart();
    } catch (const std::exception& error) {
        log(Names::LogLine::loginItem + fullDescription(error));
    }
}

}  // namespace zelko::Menu

namespace zelko::KeyDialog {

std::string informativeText() {
    return "Zelko comes with free translations every day. If you use it a lot, paste your own OpenAI key and snaps "
           "go straight to OpenAI on your account instead (about half a cent a snap). Get a key at "
           "platform.openai.com/api-keys. It's saved in this computer's keyring only.";
}

// "Remove key" is last so that its absence does not shift the other two, which the dialog maps to
// Button values by index.
std::vector<std::string> buttons(bool keySaved) {
    std::vector<std::string> result = {"Save", "Cancel"};
    if (keySaved) result.push_back("Remove key");
    return result;
}

// The indexes count UTF-16 units but move by whole code points, so a surrogate pair is never
// split. For " sk-1\n", six units long, first stops at 1 and last at 5, leaving "sk-1". In a text
// of white space alone first meets last and the result is empty.
std::string trimmed(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    int32_t first = 0, last = unicode.length();
    while (first < last && u_isUWhiteSpace(unicode.char32At(first))) first = unicode.moveIndex32(first, 1);
    // last is one past the end, so the character tested is the one before it.
    while (last > first && u_isUWhiteSpace(unicode.char32At(unicode.moveIndex32(last, -1))))
        last = unicode.moveIndex32(last, -1);
    std::string result;
    unicode.tempSubStringBetween(first, last).toUTF8String(result);
    return result;
}

void apply(platform::Services& platform, Button button, const std::string& fieldText) {
    switch (button) {
    case Button::save:
        // Save on a blank field changes nothing: a key stored earlier stays, and nothing is
        // logged.
        if (const std::string key = trimmed(fieldText); !key.empty()) {
            try {
                KeyStore::set(platform, key);
            } catch (const std::exception& error) {
                log(Names::LogLine::keyNotSaved + fullDescription(error));
                // App::applyKey catches only Fail. Any other exception would skip its second look
                // at the keyring and the message to the user. The log gets the full description,
                // the user the shorter what().
                throw Fail(std::string("Your key could not be saved to the keyring: ") + error.what());
            }
            log(Names::LogLine::keySaved);
        }
        break;
    case Button::remove:
        try {
            KeyStore::remove(platform);
        } catch (const std::exception& error) {
            log(Names::LogLine::keyNotRemoved + fullDescription(error));
            throw Fail(std::string("Your key could not be removed from the keyring: ") + error.what());
        }
        log(Names::LogLine::keyRemoved);
        break;
    case Button::cancel:
        break;
    }
}

}  // namespace zelko::KeyDialog

namespace zelko::Welcome {

std::string text(const platform::HotKey& hotKey, Shown shown) {
    using Way = platform::HotKey::Way;
    // The program's own hotkey, named when it is held, taken or suggested. A desktop shortcut may
    // use other keys, so that case reads hotKey.keys instead.
    const std::string keys = platform::keyNames(platform::snapHotKey);
    const std::string then = "Then drag a box over any text: the English pops up right there.";
    // A button is pressed, a menu's item chosen.
    const bool withButtons = shown == Shown::withButtons;
    // Begins with the quoted title and leaves out the verb, because the verb starts a sentence in
    // one case below and stands inside one in the other.
    const std::string item = withButtons ? "\"Translate an area\" below" : "\"Translate an area\" from Zelko's menu";
    switch (hotKey.way) {
    case Way::held:
        return "Press " + keys + ", then drag a box over any text. The English pops up right there.";
    case Way::shortcut:
        return "Press " +
               (hotKey.keys.empty() ? std::string("the keys you chose for Zelko")
                                    : platform::KeyNames::forLinux(hotKey.keys)) +
               " (a global shortcut of your desktop; change it in the desktop's keyboard settings), then drag a box "
               "over any text. The English pops up right there.";
    case Way::taken:
        return "Another program holds " + keys +
               ", so Zelko cannot use it. " + (withButtons ? "Press " : "Choose ") + item +
               ", or bind the command zelko --snap to a key in your desktop's keyboard settings. " + then;
    // Leaves the switch for the closing text, which also serves as the return for a value outside
    // the enum.
    case Way::unavailable:
        break;
    }
    return "This desktop gives Zelko no global hotkey. Bind the command zelko --snap to " + keys +
           " (or any key you like) in your desktop's keyboard settings, or " + (withButtons ? "press " : "choose ") + item +
           ". " + then;
}

// Three entries whatever the state; Dialogs::welcome reads them by index as OK, key and quit.
std::vector<std::string> buttons(bool keySaved) {
    return {"OK", keySaved ? "Change my OpenAI key…" : "Use my own OpenAI key…", "Quit Zelko"};
}

}  // namespace zelko::Welcome
