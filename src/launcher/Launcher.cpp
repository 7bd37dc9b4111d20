// The program's entry. It answers --help and --version and refuses a
// command line that is not ours itself, hands the --ocr mode to the reader
// program (libexec/zelko/zelko-read), and every other start to the
// desktop program, which lives in
// lib/<architecture>/zelko/libzelko-app.so beside this executable's bin/, in the build tree
// as when installed. The desktop program links Qt and the window systems'
// libraries, about fifty shared libraries whose loading is most of a short
// process's time; this executable links none of them.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/Directories.h"
#include "cli/CommandLine.h"
#include "reader/Execute.h"

namespace {

// The desktop program's own entry, which it exports under the usual name.
using Entry = int (*)(int, char**);

// Only the library under this program's own folder is loaded, never one that
// the working folder or the environment could choose: an absolute path is
// not searched for.
std::string applicationPath() {
    const std::string folder = zelko::Directories::executableFolder();
    if (folder.empty()) return {};
    return (std::filesystem::path(folder).parent_path() / ZELKO_MODULE_DIR / "libzelko-app.so").string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (const auto status = zelko::CommandLine::answer(args)) return *status;
    if (std::holds_alternative<zelko::CommandLine::OcrMode>(zelko::CommandLine::dispatch(args))) {
        zelko::Reader::execute(argv);
        return 1;
    }

    const std::string path = applicationPath();
    if (path.empty()) {
        std::fputs("zelko: cannot find the program's own folder\n", stderr);
        return 1;
    }
    // Symbols are bound as they are first called, as they were when the
    // desktop program was this executable.
    void* application = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!application) {
        std::fprintf(stderr, "zelko: cannot load %s\n", ::dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<Entry>(::dlsym(application, "main"));
    if (!entry) {
        std::fprintf(stderr, "zelko: %s has no entry\n", path.c_str());
        return 1;
    }
    return entry(argc, argv);
}
