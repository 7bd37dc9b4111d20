#pragma once
// How a process starts: which command-line mode the arguments ask for, or why
// they are refused; the answers to --help and --version; whether the start
// needs a desktop session; and the way a mode ends the process. No window
// system and nothing of the readers, so that the program's small entry (the
// launcher) can answer and refuse without loading the rest.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zelko::CommandLine {

struct NormalStart {
    bool operator==(const NormalStart&) const = default;
};
struct OcrMode {
    std::string path;
    bool operator==(const OcrMode&) const = default;
};
struct TrayIconMode {
    std::string path;
    bool operator==(const TrayIconMode&) const = default;
};
struct PreviewMode {
    std::string first;
    std::string second;
    bool operator==(const PreviewMode&) const = default;
};
struct RegionMode {
    std::string rectangle;
    bool operator==(const RegionMode&) const = default;
};
struct DemoMode {
    std::string style;
    bool drag = false;
    std::optional<std::string> shot;
    bool operator==(const DemoMode&) const = default;
};
using Mode = std::variant<NormalStart, OcrMode, TrayIconMode, PreviewMode, RegionMode, DemoMode>;

// A command line that is not ours, with the reason in words for the user
// ("unknown option --snapp").
struct Refusal {
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

// Reads the arguments after the program's own path. Each word is one of our
// options, whole and case-sensitive, followed by its arguments; an argument
// may be any word but one of our options, so "--ocr --no-translate" lacks its
// path. Refused: a word starting with "-" that is not ours, any other word
// that is no option's argument, an option given twice or missing an
// argument, and a demonstration style we do not draw. Of several modes the
// first in the usage's order runs, wherever it stands; the modifiers count
// wherever they stand, and alone they start the agent.
std::variant<Mode, Refusal> parse(const std::vector<std::string>& args);

// The mode of a command line parse() accepts; throws Fail with the reason
// for one it refuses.
Mode dispatch(const std::vector<std::string>& args);

// --help and --version are answered before anything else is looked at.
enum class Info { none, help, version };
Info info(const std::vector<std::string>& args);
std::string usage();
// The statuses the process ends with: a mode that did what was asked, one
// that failed (it says why), and a command line that is refused.
inline constexpr int succeeded = 0;
inline constexpr int failed = 1;
inline constexpr int misused = 2;
// What the process answers before any mode runs: --help or --version on
// standard output (status 0), or a refused command line, "zelko: " and the
// reason, then the usage, on standard error (status 2). None when a mode or
// the normal start is to run.
std::optional<int> answer(const std::vector<std::string>& args);

// The demonstration's colour styles, as --demo names them.
const std::vector<std::string>& demoStyles();

// Why the mode cannot run on the Qt platform the process got, or none. The
// agent (a normal start, with or without --snap), --region and --demo show
// windows and take the screen, so they need a desktop session: the xcb
// (X11) or wayland platform, not offscreen or minimal.
std::optional<std::string> withoutDesktop(const Mode& mode, bool snap, const std::string& qtPlatform);

bool has(const std::vector<std::string>& args, const std::string& flag);
// The argument after "--shot", if there is one.
std::optional<std::string> shotPath(const std::vector<std::string>& args);

// The snap request `zelko --snap` hands to the running agent, or runs once a
// normal start is done when no agent runs.
bool snapRequested(const std::vector<std::string>& args);

// Ends the process at once with the status, after flushing standard output.
// The modes may end from a worker thread while the event loop runs, so static
// destructors are skipped on purpose.
[[noreturn]] void end(int status);

}  // namespace zelko::CommandLine
