#pragma once
// How a process starts: which command-line mode the arguments ask for, the
// answers to --help and --version, and the way a mode ends the process. No
// window system and nothing of the readers, so that the program's small entry
// (the launcher) can answer --help and --version without loading the rest.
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

// The switches are tried in a fixed order, not in the order they stand on the
// command line; only the first occurrence of each counts, and a switch whose
// arguments are missing is passed over. The first element (the program's
// path) is searched too.
Mode dispatch(const std::vector<std::string>& args);

// --help and --version are answered before any switch is looked at.
enum class Info { none, help, version };
Info info(const std::vector<std::string>& args);
std::string usage();
// Prints the answer to --help or --version and says whether there was one.
bool answerInfo(const std::vector<std::string>& args);

bool has(const std::vector<std::string>& args, const std::string& flag);
// The argument after the first "--shot", if there is one.
std::optional<std::string> shotPath(const std::vector<std::string>& args);

// The snap request `zelko --snap` hands to the running agent, or runs once a
// normal start is done when no agent runs.
bool snapRequested(const std::vector<std::string>& args);

// Ends the process at once with the status, after flushing standard output.
// The modes may end from a worker thread while the event loop runs, so static
// destructors are skipped on purpose.
[[noreturn]] void end(int status);

}  // namespace zelko::CommandLine
