/*
 * Turns the process's words into one Mode, or into a Refusal that says what is wrong. One table of
 * options drives the reading: readOptions() checks the words against it and gathers the arguments
 * into a map, from which parse() picks the mode. answer() prints a refusal, dispatch() throws it.
 * The lookups for help, version, snap and the screenshot path scan the raw words instead, so they
 * need no successful parse.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "platform/SnapHotKey.h"
#include "base/Fail.h"
#include "base/Names.h"

namespace zelko::CommandLine {

namespace {
using Args = std::vector<std::string>;

struct Option {
    const char* name;
    // The arguments' names as the usage shows them; empty for a switch.
    std::vector<const char*> arguments;
};

// Every option, the modes first in the order they are tried.
const std::vector<Option>& options() {
    using namespace Names::Option;
    // parse() has its own chain of modes and usage() its own text, so a new option needs a change
    // there as well as a row here.
    static const std::vector<Option> all = {
        {ocr, {"PATH"}},         {menubarIcon, {"PATH"}}, {preview, {"INPUT", "OUTPUT"}},
        {region, {"X,Y,W,H"}},   {demo, {"STYLE"}},       {noTranslate, {}},
        {shot, {"PATH"}},        {showOriginal, {}},      {drag, {}},
        {snap, {}},              {help, {}},              {version, {}},
    };
    return all;
}

// Null when the word is no option. The pointer leads into the static table, so it stays valid
// after the call.
const Option* find(const std::string& word) {
    const auto& all = options();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Option& option) { return word == option.name; });
    return found == all.end() ? nullptr : &*found;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// Each option given, with its arguments.
using Given = std::map<std::string, Args>;

// Starts at 1 to skip the program's path. For {zelko, --ocr, a.png, --drag}, --ocr at 1 takes
// a.png at 2, and the loop goes on with --drag at 3.
std::variant<Given, Refusal> readOptions(const Args& args) {
    Given given;
    for (size_t at = 1; at < args.size(); ++at) {
        const std::string& word = args[at];
        const Option* option = find(word);
        if (!option) {
            if (word.starts_with("-")) return Refusal{"unknown option " + word};
            return Refusal{"unexpected argument " + word};
        }
        // Tested before the arguments are taken, so a second --ocr with no path is reported as
        // given twice, not as lacking PATH.
        if (given.contains(word)) return Refusal{word + " is given twice"};
        Args values;
        for (const char* name : option->arguments) {
            // Unless the words run out, only a known option counts as a missing argument: in
            // "--ocr --snapp" the misspelt word is taken as the path.
            if (at + 1 >= args.size() || find(args[at + 1])) return Refusal{word + " needs " + name};
            values.push_back(args[++at]);
        }
        given.emplace(word, std::move(values));
    }
    return given;
}
}  // namespace

// parse() checks against this list and usage() prints it. demoStyle() falls back to the white
// card, so a style added only here is accepted but drawn white.
const std::vector<std::string>& demoStyles() {
    static const std::vector<std::string> styles = {Names::DemoStyle::light, Names::DemoStyle::dark,
                                                    Names::DemoStyle::grey};
    return styles;
}

std::variant<Mode, Refusal> parse(const Args& args) {
    const auto read = readOptions(args);
    if (const auto* refusal = std::get_if<Refusal>(&read)) return *refusal;
    const Given& given = std::get<Given>(read);
    // readOptions() stores as many values as the table names, so at() stays in range for options
    // with arguments. A switch has an empty list and would make at() throw, hence the contains()
    // test for --drag.
    const auto value = [&](const char* name, size_t index = 0) -> std::optional<std::string> {
        const auto found = given.find(name);
        if (found == given.end()) return std::nullopt;
        return found->second.at(index);
    };
    using namespace Names::Option;
    // Checked before a mode is picked, so an unknown style is refused even when --ocr stands
    // beside it and would win.
    if (auto style = value(demo); style && std::ranges::find(demoStyles(), *style) == demoStyles().end())
        return Refusal{"no demonstration style " + *style + " (the styles: " + joined(demoStyles(), ", ") + ")"};
    if (auto path = value(ocr)) return OcrMode{*path};
    if (auto path = value(menubarIcon)) return TrayIconMode{*path};
    if (auto input = value(preview)) return PreviewMode{*input, *value(preview, 1)};
    if (auto rectangle = value(region)) return RegionMode{*rectangle};
    if (auto style = value(demo)) return DemoMode{*style, given.contains(drag), value(shot)};
    // --help and --version alone also end here, as parse() accepts them like other switches;
    // answer() has to look for them first.
    return NormalStart{};
}

Mode dispatch(const Args& args) {
    auto parsed = parse(args);
    if (auto* refusal = std::get_if<Refusal>(&parsed)) throw Fail(refusal->reason);
    return std::get<Mode>(parsed);
}

// Takes the word after the first --shot unchecked; on a line parse() accepted, that word is its
// argument.
std::optional<std::string> shotPath(const Args& args) {
    const auto found = std::find(args.begin(), args.end(), Names::Option::shot);
    if (found == args.end() || found + 1 == args.end()) return std::nullopt;
    return *(found + 1);
}

// std::_Exit() need not flush open streams, so both are flushed by hand, std::cout first because
// what it holds may pass through stdout.
void end(int status) {
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}

bool has(const Args& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// Help wins when both are given, and a word parse() would refuse does not matter beside either.
Info info(const Args& args) {
    if (has(args, Names::Option::help)) return Info::help;
    if (has(args, Names::Option::version)) return Info::version;
    return Info::none;
}

std::optional<int> answer(const Args& args) {
    switch (info(args)) {
    case Info::help:
        std::fputs(usage().c_str(), stdout);
        return succeeded;
    case Info::version:
        std::printf("zelko %s\n", ZELKO_VERSION);
        return succeeded;
    case Info::none:
        break;
    }
    const auto parsed = parse(args);
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
        std::fprintf(stderr, "zelko: %s\n\n%s", refusal->reason.c_str(), usage().c_str());
        return misused;
    }
    return std::nullopt;
}

std::optional<std::string> withoutDesktop(const Mode& mode, bool snap, const std::string& qtPlatform) {
    // A prefix test, so that variants such as wayland-egl count as a desktop too.
    if (qtPlatform.starts_with("xcb") || qtPlatform.starts_with("wayland")) return std::nullopt;
    std::string what;
    // snap only changes the wording for a normal start; the modes that need no desktop return
    // none.
    if (std::holds_alternative<NormalStart>(mode)) what = snap ? Names::Option::snap : "Zelko's tray agent";
    else if (std::holds_alternative<RegionMode>(mode)) what = Names::Option::region;
    else if (std::holds_alternative<DemoMode>(mode)) what = Names::Option::demo;
    else return std::nullopt;
    return what + " needs a desktop session, and neither WAYLAND_DISPLAY nor DISPLAY reaches one; " +
           Names::Option::ocr + ", " + Names::Option::preview + " and " + Names::Option::menubarIcon +
           " work without one";
}

// Options and statuses are spelled out by hand and must follow options() and the status constants;
// the hotkey and the style names are filled in from their own definitions.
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
           "  --demo STYLE            show a sample Hebrew card (STYLE: " +
           joined(demoStyles(), ", ") +
           ")\n"
           "                          and translate it\n"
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
           "  --version               print the version\n"
           "\n"
           "The tray agent, --snap, --region and --demo need a desktop session (X11 or\n"
           "Wayland); the other modes run without one.\n"
           "\n"
           "Exit status:\n"
           "  0  the mode did what was asked, or the agent ran and quit\n"
           "  1  it failed, and said why: a file missing, not an image or too large, an\n"
           "     output folder missing, a reading or translation that failed, a bad\n"
           "     region, a failed snap, no desktop session\n"
           "  2  the command line is wrong: an unknown option, a missing argument, an\n"
           "     option given twice, an unknown demonstration style\n";
}

// Also true beside a mode, since parse() accepts --snap there but keeps no trace of it in the
// Mode.
bool snapRequested(const Args& args) { return has(args, Names::Option::snap); }

}  // namespace zelko::CommandLine
