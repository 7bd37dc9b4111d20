#include "reader/Execute.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/Directories.h"

namespace zelko::Reader {

void execute(char** argv) {
    // Only the program under this program's own folder, never one that the
    // working folder or the environment could choose.
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) {
        std::fputs("zelko: cannot find the program's own folder\n", stderr);
        return;
    }
    const std::string program =
        (std::filesystem::path(folder).parent_path() / "libexec" / "zelko" / "zelko-read").string();
    std::fflush(stdout);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "zelko: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
}

}  // namespace zelko::Reader
