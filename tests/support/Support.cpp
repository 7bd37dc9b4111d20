/*
 * Gives a test its own surroundings and small file helpers to inspect them. ScratchHome makes a
 * temporary folder and points HOME and related variables at it through ScopedEnvironment objects,
 * which restore the old values when destroyed. Its log lines pass through readFile, lines and
 * withoutStamp.
 */
#include "support/Support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelko::test {

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied at once, because setenv may invalidate the pointer getenv returned. A variable that
    // was unset leaves previous_ empty, and the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScratchHome::ScratchHome(bool steerHome) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelko-test-XXXXXX").string();
    // mkdtemp writes the final name over the Xs, so it needs a buffer it can change.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
    if (!steerHome) return;
    std::filesystem::create_directories(path_ / "tmp");
    environment_.push_back(std::make_unique<ScopedEnvironment>("HOME", path_.string()));
    environment_.push_back(std::make_unique<ScopedEnvironment>("TMPDIR", (path_ / "tmp").string()));
    environment_.push_back(std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", (path_ / ".config").string()));
    environment_.push_back(std::make_unique<ScopedEnvironment>("XDG_STATE_HOME", (path_ / ".local/state").string()));
}

ScratchHome::~ScratchHome() {
    // The variables go back first, so they stop naming the folder before it is deleted. Deletion
    // errors are ignored because a destructor must not throw.
    environment_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchHome::logLines() const {
    std::vector<std::string> messages;
    for (const auto& line : lines(readFile(logPath()))) messages.push_back(withoutStamp(line));
    return messages;
}

// A file that cannot be opened gives an empty string rather than an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) result.push_back(line);
    return result;
}

std::string withoutStamp(const std::string& line) {
    constexpr size_t stamp = sizeof("2026-01-01 00:00:00 +0000 ") - 1;
    return line.size() >= stamp ? line.substr(stamp) : line;
}

bool processEnded(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    if (!status) return true;
    std::string line;
    std::getline(status, line);
    // The process name in parentheses may itself hold ')' or spaces, so the search runs from the
    // end: in "12 (a) b) Z 1" the state Z sits two places after the last one.
    const size_t name = line.rfind(')');
    return name == std::string::npos || line.size() < name + 3 || line[name + 2] == 'Z' || line[name + 2] == 'X';
}

}  // namespace zelko::test
