// The command line's decisions, called directly: which mode the arguments
// ask for or why they are refused, and which starts need a desktop session.
// tests/desktop/command_line_test.py runs the program itself on the same
// kinds of command lines.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace zelko {
namespace {

using namespace CommandLine;

// Joins the words for failure messages. Each word is followed by a space, the last one too, so
// text streamed after it, such as a refusal's reason, stands apart.
std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += arg + " ";
    return text;
}

// Runs each accepted line through both entry points, parse and dispatch, which must agree on the
// mode. The position of a modifier does not matter: "--demo dark --drag" and "--drag --demo dark"
// give the same DemoMode. "--snap" leaves no trace in the mode, as it gives the same NormalStart
// as no arguments at all.
TEST(CommandLineParse, AcceptedLinesGiveTheirModeInTableOrder) {
    struct Case {
        std::vector<std::string> args;
        Mode expected;
    };
    // Each list starts with the program's own path, as argv does, so the first word that can be an
    // option is the second one.
    const std::vector<Case> cases = {
        {{"zelko"}, NormalStart{}},
        {{"zelko", "--snap"}, NormalStart{}},
        {{"zelko", "--ocr", "a.png"}, OcrMode{"a.png"}},
        {{"zelko", "--ocr", "a.png", "--no-translate"}, OcrMode{"a.png"}},
        {{"zelko", "--region", "0,0,10,10", "--ocr", "a.png"}, OcrMode{"a.png"}},  // table order wins
        {{"zelko", "--menubar-icon", "icon.png", "--preview", "a", "b"}, TrayIconMode{"icon.png"}},
        {{"zelko", "--preview", "in.png", "out.png"}, PreviewMode{"in.png", "out.png"}},
        {{"zelko", "--show-original", "--preview", "in.png", "out.png"}, PreviewMode{"in.png", "out.png"}},
        {{"zelko", "--region", "1,2,3,4"}, RegionMode{"1,2,3,4"}},
        // An argument is any word but one of our options: negative numbers
        // and odd file names pass.
        {{"zelko", "--region", "-5,-5,10,10"}, RegionMode{"-5,-5,10,10"}},
        {{"zelko", "--ocr", "-"}, OcrMode{"-"}},
        {{"zelko", "--ocr", "--ocr=c.png"}, OcrMode{"--ocr=c.png"}},
        {{"zelko", "--demo", "dark", "--drag"}, DemoMode{"dark", true, std::nullopt}},
        {{"zelko", "--drag", "--demo", "dark"}, DemoMode{"dark", true, std::nullopt}},
        {{"zelko", "--demo", "light", "--shot", "out.png"}, DemoMode{"light", false, "out.png"}},
        {{"zelko", "--demo", "grey"}, DemoMode{"grey", false, std::nullopt}},
        // Modifiers on their own start the agent.
        {{"zelko", "--drag", "--show-original", "--no-translate", "--shot", "x.png"}, NormalStart{}},
        // The program's own path is no option.
        {{"--ocr"}, NormalStart{}},
    };
    for (const Case& row : cases) {
        // parse never has to throw for a bad line here: it returns either a Mode or a Refusal, and
        // the test must ask which one it holds before reading it.
        const auto parsed = parse(row.args);
        // The streamed part is evaluated only when the assertion fails, that is when the result
        // holds a Refusal. On success std::get<Refusal> would throw, so it must stay behind the
        // <<.
        ASSERT_TRUE(std::holds_alternative<Mode>(parsed)) << shown(row.args) << std::get<Refusal>(parsed).reason;
        EXPECT_EQ(std::get<Mode>(parsed), row.expected) << shown(row.args);
        // dispatch hands back the bare mode, so there is no alternative to unpack.
        EXPECT_EQ(dispatch(row.args), row.expected) << shown(row.args);
    }
}

// Pins the exact wording and also which complaint wins when a line has several faults. "--ocr
// --ocr b.png" is refused for its lacking PATH, not for the repetition, because an option word is
// never taken as another option's argument.
TEST(CommandLineParse, RefusedLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // A fault counts even in a mode that would not have run: "--ocr a.png --demo Dark" alone would
    // choose OcrMode by table order, yet the unknown style refuses the line. Style names are
    // case-sensitive, so Dark is not dark.
    const std::vector<Case> cases = {
        {{"zelko", "--snapp"}, "unknown option --snapp"},
        {{"zelko", "-h"}, "unknown option -h"},
        {{"zelko", "-"}, "unknown option -"},
        {{"zelko", "--OCR", "a.png"}, "unknown option --OCR"},  // whole and case-sensitive
        {{"zelko", "--ocr=c.png"}, "unknown option --ocr=c.png"},
        {{"zelko", "--demo", "dark", "--drag", "--snapp"}, "unknown option --snapp"},
        {{"zelko", "stray"}, "unexpected argument stray"},
        {{"--ocr", "self.png"}, "unexpected argument self.png"},  // the program's own path is no option
        {{"zelko", "--ocr", "a.png", "b.png"}, "unexpected argument b.png"},
        {{"zelko", "--ocr"}, "--ocr needs PATH"},
        {{"zelko", "--ocr", "--no-translate"}, "--ocr needs PATH"},
        {{"zelko", "--ocr", "--ocr", "b.png"}, "--ocr needs PATH"},
        {{"zelko", "--menubar-icon"}, "--menubar-icon needs PATH"},
        {{"zelko", "--preview", "in.png"}, "--preview needs OUTPUT"},
        {{"zelko", "--preview"}, "--preview needs INPUT"},
        {{"zelko", "--preview", "in.png", "--region", "1,2,3,4"}, "--preview needs OUTPUT"},
        {{"zelko", "--region"}, "--region needs X,Y,W,H"},
        {{"zelko", "--region", "--demo", "dark"}, "--region needs X,Y,W,H"},
        {{"zelko", "--demo"}, "--demo needs STYLE"},
        {{"zelko", "--demo", "light", "--shot"}, "--shot needs PATH"},
        {{"zelko", "--ocr", "a.png", "--ocr", "b.png"}, "--ocr is given twice"},
        {{"zelko", "--snap", "--snap"}, "--snap is given twice"},
        {{"zelko", "--demo", "bogus"}, "no demonstration style bogus (the styles: light, dark, grey)"},
        {{"zelko", "--ocr", "a.png", "--demo", "Dark"}, "no demonstration style Dark (the styles: light, dark, grey)"},
    };
    for (const Case& row : cases) {
        const auto parsed = parse(row.args);
        // ASSERT rather than EXPECT, since std::get on the next line throws when the line was
        // accepted and the result holds a Mode.
        ASSERT_TRUE(std::holds_alternative<Refusal>(parsed)) << shown(row.args);
        EXPECT_EQ(std::get<Refusal>(parsed).reason, row.reason) << shown(row.args);
        // The same line goes to dispatch, which reports a refusal by throwing where parse returns
        // it.
        EXPECT_THROW(dispatch(row.args), std::runtime_error) << shown(row.args);
    }
}

// info looks for its words anywhere on the line and does not check the rest: "--snapp --help"
// gives help although parse refuses "--snapp". A caller therefore has to ask info before parse, or
// a mistyped option would hide the help.
TEST(CommandLineParse, HelpAndVersionComeBeforeEverythingElse) {
    EXPECT_EQ(info({"zelko", "--ocr", "a.png", "--help"}), Info::help);
    EXPECT_EQ(info({"zelko", "--snapp", "--help"}), Info::help);
    EXPECT_EQ(info({"zelko", "--version"}), Info::version);
    EXPECT_EQ(info({"zelko", "--ocr", "a.png"}), Info::none);
    const std::string text = usage();
    // The loop variable hides the helper function shown inside this loop. Only fragments are
    // checked, so the rest of the help text can be reworded freely.
    for (const char* shown : {"--region X,Y,W,H", "STYLE: light, dark, grey", "Exit status:", "  2  "})
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

// withoutDesktop returns the refusal's text, or nullopt when the start may go ahead. The decision
// rests on the mode and the platform name, while snap changes the wording for a NormalStart: the
// message then names --snap instead of the tray agent.
TEST(CommandLineDesktop, TheAgentRegionAndDemoNeedADesktopSession) {
    struct Case {
        Mode mode;
        bool snap;
        const char* platform;
        std::optional<std::string> refusedAs;  // the start of the refusal
    };
    // The file modes pass on "offscreen", and OcrMode does so even with snap set. "wayland-egl"
    // passes as well as "wayland", so a check against those two names "xcb" and "wayland" alone
    // would break the RegionMode row.
    const std::vector<Case> cases = {
        {NormalStart{}, false, "offscreen", "Zelko's tray agent needs a desktop session"},
        {NormalStart{}, true, "offscreen", "--snap needs a desktop session"},
        {NormalStart{}, false, "minimal", "Zelko's tray agent needs a desktop session"},
        {RegionMode{"1,2,3,4"}, false, "offscreen", "--region needs a desktop session"},
        {DemoMode{"dark", false, std::nullopt}, false, "offscreen", "--demo needs a desktop session"},
        {NormalStart{}, false, "xcb", std::nullopt},
        {NormalStart{}, true, "wayland", std::nullopt},
        {RegionMode{"1,2,3,4"}, false, "wayland-egl", std::nullopt},
        {DemoMode{"dark", false, std::nullopt}, false, "xcb", std::nullopt},
        {TrayIconMode{"icon.png"}, false, "offscreen", std::nullopt},
        {PreviewMode{"in.png", "out.png"}, false, "offscreen", std::nullopt},
        {OcrMode{"a.png"}, true, "offscreen", std::nullopt},
    };
    for (const Case& row : cases) {
        const auto refusal = withoutDesktop(row.mode, row.snap, row.platform);
        // Once both sides agree on whether there is a refusal, refusedAs can be dereferenced below
        // whenever refusal holds a value. A mismatch ends the whole test here.
        ASSERT_EQ(refusal.has_value(), row.refusedAs.has_value()) << row.platform << " " << row.mode.index();
        if (!refusal) continue;
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 means the
        // message begins with the expected words.
        EXPECT_EQ(refusal->rfind(*row.refusedAs, 0), 0u) << *refusal;
        EXPECT_NE(refusal->find("neither WAYLAND_DISPLAY nor DISPLAY"), std::string::npos) << *refusal;
    }
}

}  // namespace
}  // namespace zelko
