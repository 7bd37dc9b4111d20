#include "app/Startup.h"

#include "key/KeyStore.h"
#include "base/Log.h"
#include "base/Names.h"
#include "platform/KeyNames.h"
#include "ocr/OCR.h"

namespace zelko::Startup {

std::optional<std::string> qtPlatform(bool forced, bool waylandReachable, bool x11Reachable) {
    if (forced) return std::nullopt;
    if (waylandReachable) return "wayland";
    if (x11Reachable) return std::nullopt;
    return "offscreen";
}

std::string hotKeyLine(const platform::HotKey& hotKey) {
    using Way = platform::HotKey::Way;
    switch (hotKey.way) {
    case Way::held:
        return Names::LogLine::hotKeyHeld;
    case Way::shortcut:
        return Names::LogLine::hotKeyShortcut +
               (hotKey.keys.empty() ? std::string() : " " + platform::KeyNames::forLinux(hotKey.keys));
    case Way::taken:
        return Names::LogLine::hotKeyTaken;
    case Way::unavailable:
        break;
    }
    return Names::LogLine::hotKeyUnavailable;
}

Key keyState(bool read, bool saved) {
    if (read) return Key::found;
    return saved ? Key::locked : Key::missing;
}

std::string readersLine(bool recording, Key key, bool freeReader) {
    using namespace Names::LogLine;
    const char* keyWord = key == Key::found ? keyFound : key == Key::locked ? keyLocked : keyMissing;
    std::string line = std::string(screenRecording) + (recording ? "on" : "off") + openAIKey + keyWord + readers;
    if (key == Key::found) line += openAIReader;
    if (key == Key::locked) line += openAIOnceUnlocked;
    line += serverReader;
    if (freeReader) line += Names::LogLine::freeReader;
    return line;
}

Started start(platform::Platform& platform, Shell& shell, std::function<void()> hotKeyHandler,
              std::function<void(platform::HotKey)> onHotKey) {
    Started started;
    shell.showTrayIcon();
    shell.buildMenu();
    platform.registerHotKey(std::move(hotKeyHandler), [onHotKey](platform::HotKey hotKey) {
        log(hotKeyLine(hotKey));
        if (onHotKey) onHotKey(hotKey);
    });
    const bool recording = platform.screenshotsAllowed();
    shell.offMainThread([&platform, recording] {
        // The lookup may find the keyring locked; asking whether a key is
        // stored unlocks nothing, and tells that case from no key at all.
        const bool read = AI::key(platform).has_value();
        log(readersLine(recording, keyState(read, !read && KeyStore::saved(platform)), OCR::available()));
    });
    // A refusal the desktop keeps is lifted only on the user's word, when a
    // snap explains it.
    if (!platform.boolSetting(Names::Setting::loginAsked)) {
        started.firstStart = true;
        platform.setBoolSetting(Names::Setting::loginAsked, true);
        try {
            platform.enableAutostart();
        } catch (const std::exception&) {
            // Never asked again: the user can still switch it from the menu.
        }
    }
    return started;
}

}  // namespace zelko::Startup
