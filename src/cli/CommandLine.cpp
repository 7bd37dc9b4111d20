#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/SnapHotKey.h"
#include "base/Names.h"

namespace zelko::CommandLine {

namespace {
using Args = std::vector<std::string>;

// The n arguments right after the first occurrence of flag, if all are there.
std::optional<Args> after(const Args& args, const std::string& flag, size_t count) {
    const auto found = std::find(args.begin(), args.end(), flag);
    if (found == args.end()) return std::nullopt;
    const auto available = static_cast<size_t>(args.end() - found - 1);
    if (available < count) return std::nullopt;
    return Args(found + 1, found + 1 + static_cast<std::ptrdiff_t>(count));
}
}  // namespace

std::optional<std::string> shotPath(const Args& args) {
    if (auto value = after(args, Names::Option::shot, 1)) return value->front();
    return std::nullopt;
}

Mode dispatch(const Args& args) {
    if (auto value = after(args, Names::Option::ocr, 1)) return OcrMode{value->at(0)};
    if (auto value = after(args, Names::Option::menubarIcon, 1)) return TrayIconMode{value->at(0)};
    if (auto value = after(args, Names::Option::preview, 2)) return PreviewMode{value->at(0), value->at(1)};
    if (auto value = after(args, Names::Option::region, 1)) return RegionMode{value->at(0)};
    if (auto value = after(args, Names::Option::demo, 1))
        return DemoMode{value->at(0), has(args, Names::Option::drag), shotPath(args)};
    return NormalStart{};
}

void end(int status) {
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}

bool has(const Args& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

Info info(const Args& args) {
    if (has(args, Names::Option::help)) return Info::help;
    if (has(args, Names::Option::version)) return Info::version;
    return Info::none;
}

bool answerInfo(const Args& args) {
    switch (info(args)) {
    case Info::help:
        std::fputs(usage().c_str(), stdout);
        return true;
    case Info::version:
        std::printf("zelko %s\n", ZELKO_VERSION);
        return true;
    case Info::none:
        break;
    }
    return false;
}

std::string usage() {
    return "Usage: zelko [MODE] [MODIFIERS]\n"
           "\n"
           "With no mode, Zelko starts in the tray: press " +
           platform::keyNames(platform::snapHotKey) +
           " and drag a box\n"
           "over any text on the screen to see its English translation.\n"
           "\n"
           "Modes (the first that applies runs, in this order):\n"
           "  --ocr PATH              read a saved image with the free reader and print\n"
           "                          the recognised text and its English\n"
           "  --menubar-icon PATH     write the tray icon as a 180x180 PNG\n"
           "  --preview INPUT OUTPUT  render a reading's popup to light and dark PNGs\n"
           "  --region X,Y,W,H        snap a fixed region, show the popup, print it\n"
           "  --demo STYLE            show a sample Hebrew card and translate it\n"
           "\n"
           "Modifiers:\n"
           "  --no-translate          with --ocr: stop after the recognised text\n"
           "  --shot PATH             with --region or --demo: save a screenshot at the end\n"
           "  --show-original         show the originals under the English\n"
           "  --drag                  with --demo: drag a box with the mouse\n"
           "\n"
           "  --snap                  start a snap in the running Zelko (starting it first\n"
           "                          when none runs): bind this to a key of your choice\n"
           "  --help                  print this text\n"
           "  --version               print the version\n";
}

bool snapRequested(const Args& args) { return has(args, Names::Option::snap); }

}  // namespace zelko::CommandLine
