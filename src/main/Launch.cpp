/*
 * Picks one mode from the command line and brings up the tray agent. The argument readers are
 * plain functions of the list, while start() works through the platform and shell it is given and
 * reports in log lines. Two of its steps can finish after it returns: the hotkey's answer arrives
 * in a callback, and the key lookup runs as a job.
 */
#include "main/Launch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "AI/KeyStore.h"
#include "Pipeline/Log.h"
#include "Pipeline/OCR.h"

namespace zelko::Launch {

namespace {
using Args = std::vector<std::string>;

// The n arguments right after the first occurrence of flag, if all are there.
std::optional<Args> after(const Args& args, const std::string& flag, size_t count) {
    const auto found = std::find(args.begin(), args.end(), flag);
    if (found == args.end()) return std::nullopt;
    // The 1 leaves out the flag itself. For "zelko --preview a" one argument is available and two
    // are wanted, so the result is none.
    const auto available = static_cast<size_t>(args.end() - found - 1);
    if (available < count) return std::nullopt;
    // The values are taken as they stand, even when they look like switches: "--ocr --drag" gives
    // the path "--drag".
    return Args(found + 1, found + 1 + static_cast<std::ptrdiff_t>(count));
}
}  // namespace

std::optional<std::string> shotPath(const Args& args) {
    if (auto value = after(args, "--shot", 1)) return value->front();
    return std::nullopt;
}

Mode dispatch(const Args& args) {
    // The order of these tests is the priority of the modes. A switch short of arguments falls
    // through to the next test, so a lone "--ocr" ends as a NormalStart.
    if (auto value = after(args, "--ocr", 1)) return OcrMode{value->at(0)};
    if (auto value = after(args, "--menubar-icon", 1)) return MenubarIconMode{value->at(0)};
    if (auto value = after(args, "--preview", 2)) return PreviewMode{value->at(0), value->at(1)};
    if (auto value = after(args, "--region", 1)) return RegionMode{value->at(0)};
    if (auto value = after(args, "--demo", 1)) return DemoMode{value->at(0), has(args, "--drag"), shotPath(args)};
    return NormalStart{};
}

void end(int status) {
    // _Exit flushes no buffers, so output still held by cout or stdout would be lost without these
    // two calls.
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}

std::optional<std::string> qtPlatform(bool forced, bool waylandReachable, bool x11Reachable) {
    if (forced) return std::nullopt;
    if (waylandReachable) return "wayland";
    if (x11Reachable) return std::nullopt;
    return "offscreen";
}

bool snapRequested(const Args& args) { return has(args, "--snap"); }

std::string hotKeyLine(const platform::HotKey& hotKey) {
    using Way = platform::HotKey::Way;
    switch (hotKey.way) {
    case Way::held:
        return "started, ctrl+cmd+T ready";
    case Way::shortcut:
        return "started, hotkey ready as the desktop's global shortcut" +
               (hotKey.keys.empty() ? std::string() : " " + hotKey.keys);
    case Way::taken:
        return "started, but ctrl+cmd+T is taken by another app";
    case Way::unavailable:
        // Leaves the switch for the last return. Having no default case lets the compiler warn
        // when a new way is not handled.
        break;
    }
    return "started, no global hotkey on this desktop: bind zelko --snap to a key";
}

std::string readersLine(bool recording, bool keyFound, bool freeReader) {
    std::string line = std::string("screen recording: ") + (recording ? "on" : "off") +
                       ", openai key: " + (keyFound ? "found" : "missing") + ", readers: ";
    // With a key and no free reader the line ends "readers: openai, zelko server"; without the key
    // it ends "readers: zelko server".
    if (keyFound) line += "openai, ";
    line += "zelko server";
    if (freeReader) line += ", free reader";
    return line;
}

Started start(platform::Platform& platform, Shell& shell, std::function<void()> hotKeyHandler,
              std::function<void(platform::HotKey)> onHotKey) {
    Started started;
    shell.showStatusItem();
    shell.buildMenu();
    // onHotKey is captured by copy because the answer may come after start() has returned.
    platform.registerHotKey(std::move(hotKeyHandler), [onHotKey](platform::HotKey hotKey) {
        log(hotKeyLine(hotKey));
        if (onHotKey) onHotKey(hotKey);
    });
    const bool recording = platform.screenRecordingAllowed();
    // The job holds platform by reference, so platform must outlive it. The recording check is
    // made beforehand, on the calling thread.
    shell.offMainThread([&platform, recording] {
        log(readersLine(recording, AI::key(platform).has_value(), OCR::available()));
    });
    // A refusal the desktop keeps is lifted only on the user's word, when a
    // snap explains it.
    if (!platform.boolSetting("loginAsked")) {
        // Both flags are set before the attempt. If registering throws, firstStart is still true
        // and later starts do not try again.
        started.firstStart = true;
        platform.setBoolSetting("loginAsked", true);
        try {
            platform.registerLoginItem();
        } catch (const std::exception&) {
            // Never asked again: the user can still switch it from the menu.
        }
    }
    return started;
}

}  // namespace zelko::Launch
