// The answers given before anything else is looked at, kept apart from the
// rest of Launch so that the program's small entry (Launcher.cpp) can give
// them without loading the desktop program.
#include <algorithm>
#include <cstdio>

#include "main/Launch.h"

namespace zelko::Launch {

namespace {
using Args = std::vector<std::string>;
}  // namespace

// Compares whole arguments, so "--help=x" does not match "--help". Position does not matter: a
// word standing as another switch's value counts as well, so "--ocr --help" has the flag "--help".
bool has(const Args& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// Help wins over version when both are given, whatever their order.
Info info(const Args& args) {
    if (has(args, "--help")) return Info::help;
    if (has(args, "--version")) return Info::version;
    return Info::none;
}

// When neither flag is present nothing is printed and the result is false, which tells the caller
// to carry on with the start.
bool answerInfo(const Args& args) {
    switch (info(args)) {
    case Info::help:
        // fputs adds no newline, so the usage text has to end with its own.
        std::fputs(usage().c_str(), stdout);
        return true;
    case Info::version:
        // ZELKO_VERSION has to be a C string, since it is printed through %s.
        std::printf("zelko %s\n", ZELKO_VERSION);
        return true;
    case Info::none:
        break;
    }
    return false;
}

// The modes are listed in the order in which dispatch() in Launch.cpp tries them, and the text
// promises that order to the user. Moving or adding a mode there means changing this list too.
std::string usage() {
    return "Usage: zelko [MODE] [MODIFIERS]\n"
           "\n"
           "With no mode, Zelko starts in the tray: press Control+Super+T and drag a box\n"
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

}  // namespace zelko::Launch
