/*
 * Holds the wording of the tray menu and the two dialogs, and carries out the login switch and the
 * key dialog's answer. The wording depends only on the flags passed in, while the actions go
 * through the platform and KeyStore. Button lists are read by index in Dialogs.cpp, so their order
 * is part of the contract.
 */
#include "main/Menu.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "AI/KeyStore.h"
#include "Pipeline/Fail.h"
#include "Pipeline/Log.h"

namespace zelko::Menu {

// The flags are baked into the returned list, so a caller has to ask for a new one after the key
// or the login item changes.
std::vector<Item> items(bool keySaved, bool loginEnabled) {
    return {
        {"Translate an area   Ctrl+Super+T", Action::translate},
        {"", Action::none},
        {keySaved ? "Your OpenAI key: saved ✓ (change…)" : "Use your own OpenAI key…", Action::askForKey},
        {"Open at login", Action::toggleLogin, true, loginEnabled},
        {"Quit Zelko", Action::quit},
    };
}

void toggleLogin(platform::Platform& platform) {
    try {
        // The direction comes from the platform's present state, not from the tick in a menu that
        // may be out of date. A failure is logged and not passed on to the caller.
        if (platform.loginItemEnabled()) platform.unregisterLoginItem();
        else platform.registerLoginItem();
    } catch (const std::exception& error) {
        log("login item: " + fullDescription(error));
    }
}

}  // namespace zelko::Menu

namespace zelko::KeyDialog {

std::string informativeText() {
    return "Zelko comes with free translations every day. If you use it a lot, paste your own OpenAI key and snaps "
           "go straight to OpenAI on your account instead (about half a cent a snap). Get a key at "
           "platform.openai.com/api-keys. It's saved in this computer's keyring only.";
}

std::vector<std::string> buttons(bool keySaved) {
    std::vector<std::string> result = {"Save", "Cancel"};
    // Has to stay last: askForKey takes index 2 as remove.
    if (keySaved) result.push_back("Remove key");
    return result;
}

// Strips Unicode white space from both ends, stepping by whole code points so that no surrogate
// pair is split. For two spaces, "ab", a space and a newline, first stops at 2 and last moves from
// 6 to 4, leaving "ab". Blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    int32_t first = 0, last = unicode.length();
    while (first < last && u_isUWhiteSpace(unicode.char32At(first))) first = unicode.moveIndex32(first, 1);
    while (last > first && u_isUWhiteSpace(unicode.char32At(unicode.moveIndex32(last, -1))))
        last = unicode.moveIndex32(last, -1);
    std::string result;
    unicode.tempSubStringBetween(first, last).toUTF8String(result);
    return result;
}

void apply(platform::Platform& platform, Button button, const std::string& fieldText) {
    switch (button) {
    case Button::save:
        // A blank field changes nothing: a key saved earlier stays, and only Remove key deletes
        // it.
        if (const std::string key = trimmed(fieldText); !key.empty()) {
            KeyStore::set(platform, key);
            log("key saved");
        }
        break;
    case Button::remove:
        KeyStore::remove(platform);
        log("key removed");
        break;
    case Button::cancel:
        break;
    }
}

}  // namespace zelko::KeyDialog

namespace zelko::Welcome {

std::vector<std::string> buttons(bool keySaved) {
    return {"OK", keySaved ? "Change my OpenAI key…" : "Use my own OpenAI key…", "Quit Zelko"};
}

}  // namespace zelko::Welcome
