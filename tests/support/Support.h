#pragma once
// Small helpers shared by the tests: a scratch folder that HOME, TMPDIR and
// XDG_CONFIG_HOME point at for the life of a test, and file reading.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelko::test {

// Sets an environment variable for its lifetime and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A fresh folder under the system temporary directory, removed at the end.
// With steerHome it becomes HOME, TMPDIR (its tmp/), XDG_CONFIG_HOME (its
// .config/) and XDG_STATE_HOME (its .local/state/, where the log goes).
class ScratchHome {
public:
    explicit ScratchHome(bool steerHome = true);
    ~ScratchHome();
    const std::filesystem::path& path() const { return path_; }
    // The log's path. Logging is always on, and makes its own folders; the
    // tests that read the log call this first to say so.
    std::filesystem::path enableLog() const { return logPath(); }
    std::filesystem::path logPath() const { return path_ / ".local/state/zelko/zelko.log"; }
    // The log's messages, without their time stamps.
    std::vector<std::string> logLines() const;

private:
    std::filesystem::path path_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
std::vector<std::string> lines(const std::string& text);
// A log line without its "YYYY-MM-DD HH:MM:SS +0000 " stamp.
std::string withoutStamp(const std::string& line);

// Waits for something that happens on another thread or in another process;
// false if it has not happened after a long while, which is a failure, never
// a measurement.
template <typename Condition>
bool eventually(const Condition& condition) {
    for (int tries = 0; tries < 3000; ++tries) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Whether the process has ended: gone, or a zombie nobody has waited for yet.
bool processEnded(pid_t pid);

}  // namespace zelko::test
