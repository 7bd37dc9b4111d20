/*
 * Works out folders from the environment and the running executable, looking them up again at each
 * call. The one thing kept between calls is the folder given to findFilesAs(), which
 * executableFolder() prefers; no lock guards it.
 */
#include "base/Directories.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace zelko::Directories {

namespace {
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Unset and empty variables both come back empty, so callers need one test for their fallback.
std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

std::string home() {
    std::string path = fromEnvironment("HOME");
    if (path.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) path = entry->pw_dir;
    }
    return withoutTrailingSlash(path);
}

std::string temporary() {
    const std::string path = fromEnvironment("TMPDIR");
    return withoutTrailingSlash(path.empty() ? "/tmp" : path);
}

std::string config() {
    const std::string path = fromEnvironment("XDG_CONFIG_HOME");
    // A relative value would depend on the working directory, so it counts as unset: "conf" gives
    // home() + "/.config".
    if (!path.empty() && path.front() == '/') return withoutTrailingSlash(path);
    return home() + "/.config";
}

std::string state() {
    const std::string path = fromEnvironment("XDG_STATE_HOME");
    if (!path.empty() && path.front() == '/') return withoutTrailingSlash(path);
    return home() + "/.local/state";
}

std::string withoutDeletedMark(const std::string& path) {
    static const std::string mark = " (deleted)";
    std::error_code error;
    // A file really named "zelko (deleted)" exists and keeps its name. With the error code, a
    // failed check does not throw but counts as absent, so the mark is cut.
    if (path.size() > mark.size() && path.ends_with(mark) && !std::filesystem::exists(path, error))
        return path.substr(0, path.size() - mark.size());
    return path;
}

std::string executable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : withoutDeletedMark(path.string());
}

namespace {
// The folder a helper program named; empty for the program itself.
std::string& namedFolder() {
    static std::string folder;
    return folder;
}
}  // namespace

std::string executableFolder() {
    if (!namedFolder().empty()) return namedFolder();
    const std::string path = executable();
    return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

// An empty folder brings back the lookup through the executable's link.
void findFilesAs(const std::string& folder) { namedFolder() = folder; }

}  // namespace zelko::Directories
