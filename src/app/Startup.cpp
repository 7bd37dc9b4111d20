#include "app/Startup.h"

#include "readers/KeyStore.h"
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

std::string readersLine(bool recording, bool keyFound, bool freeReader) {
    std::string line = std::string("screen recording: ") + (recording ? "on" : "off") +
                       ", openai key: " + (keyFound ? "found" : "missing") + ", readers: ";
    if (keyFound) line += "openai, ";
    line += "zelko server";
    if (freeReader) line += ", free reader";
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
        log(readersLine(recording, AI::key(platform).has_value(), OCR::available()));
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
