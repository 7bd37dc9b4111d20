/*
 * Finds the key in a named file or, only when no file is named, in the environment; both texts go
 * through fromText(). A named file that yields nothing never falls back to the environment: it
 * ends in an exception or, with freeOnly, in a logged event and no key.
 */
#include "Key.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "AccessLog.h"
#include "base/Fail.h"
#include "base/Names.h"

namespace zelko::Server::Key {

// Text without a line feed is taken whole. Trimming '\r' lets files with Windows line ends work: "
// abc \r\n" gives "abc".
std::optional<std::string> fromText(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const auto space = [](char letter) { return letter == ' ' || letter == '\t' || letter == '\r'; };
    while (!line.empty() && space(line.back())) line.pop_back();
    size_t start = 0;
    while (start < line.size() && space(line[start])) ++start;
    line = line.substr(start);
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<std::string> load(const std::optional<std::string>& file, bool freeOnly) {
    if (file) {
        std::ifstream stream(*file);
        std::string problem;
        std::optional<std::string> key;
        if (!stream) {
            problem = "cannot read the key file " + *file + ": " + std::strerror(errno);
        } else {
            std::stringstream text;
            text << stream.rdbuf();
            key = fromText(text.str());
            if (!key) problem = "the key file " + *file + " holds no key";
        }
        if (key) return key;
        if (!freeOnly) throw Fail(problem + " (pass --free-only to read with the free reader alone)");
        AccessLog::event(problem + "; reading with the free reader alone");
        return std::nullopt;
    }
    const char* value = std::getenv(Names::Environment::openAIKey);
    // The value is copied before the variable is removed, because getenv's pointer may not outlive
    // unsetenv.
    std::optional<std::string> key = value ? fromText(value) : std::nullopt;
    ::unsetenv(Names::Environment::openAIKey);
    return key;
}

}  // namespace zelko::Server::Key
