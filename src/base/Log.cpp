#include "base/Log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/Directories.h"
#include "base/Clock.h"
#include "base/Descriptor.h"
#include "base/Names.h"

namespace zelko {

namespace Log {

std::string pathFor(const std::string& state) { return state + "/" + Names::File::log; }

std::string line(const std::string& message, std::chrono::system_clock::time_point when) {
    return Clock::utc(when, "%Y-%m-%d %H:%M:%S +0000") + " " + message + "\n";
}

}  // namespace Log

namespace {

// One write() on a descriptor opened for appending puts the whole line at the
// end of the file, so lines from concurrent writers never tear or overwrite.
bool appendWhole(int descriptor, const std::string& text) { return writeAll(descriptor, text.data(), text.size()); }

bool appendToExisting(const std::string& path, const std::string& text) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) return false;
    appendWhole(descriptor, text);
    ::close(descriptor);
    return true;
}

// The first line brings the file into being whole: it is written to a private
// temporary file in the same folder, which then appears under the log's name
// in one step. link() rather than rename() so that a file another writer
// created in the meantime is never replaced; the line is then appended to it.
// False, with errno set by mkstemp, when the folder cannot hold the file.
bool createWith(const std::string& path, const std::string& text) {
    const auto slash = path.rfind('/');
    std::string temporary = path.substr(0, slash + 1) + ".zelko.log.XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return false;
    const bool written = appendWhole(descriptor, text);
    ::close(descriptor);
    if (written && ::link(temporary.c_str(), path.c_str()) != 0 && errno == EEXIST)
        appendToExisting(path, text);
    ::unlink(temporary.c_str());
    return true;
}

// Makes each missing folder on the way to the log's, mode 0700 as the XDG
// rules ask of the state folder: what the log says is the user's business.
// Folders that exist keep their mode.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);
    }
}

}  // namespace

void log(const std::string& message) {
    try {
        const std::string text = Log::line(message, std::chrono::system_clock::now());
        const std::string path = Log::pathFor(Directories::state());
        if (appendToExisting(path, text) || createWith(path, text) || errno != ENOENT) return;
        makeFolders(std::filesystem::path(path).parent_path());
        createWith(path, text);
    } catch (...) {
        // Logging must never fail its caller.
    }
}

}  // namespace zelko
