/*
 * Keeps the settings in a file that is parsed anew for every call. set() takes the mutex, then the
 * lock file, and only then reads, so its key is added to the newest content. The new text goes to
 * a temporary file renamed over the old one, so get() needs no file lock: it reads either the old
 * text or the new.
 */
#include "system/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/Directories.h"
#include "base/Descriptor.h"

namespace zelko::platform {

namespace {
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Holds an exclusive advisory lock on "<settings>.lock" for as long as it lives.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0) throwErrno("cannot open " + path);
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(descriptor_);
                throwErrno("cannot lock " + path);
            }
        }
    }
    // Closing the descriptor releases the lock; the lock file itself stays for the next writer.
    ~FileLock() { ::close(descriptor_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};
}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

std::string SettingsFile::defaultPath() { return Directories::config() + "/zelko/settings.json"; }

nlohmann::json SettingsFile::readAll() const {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return nlohmann::json::object();
    std::stringstream content;
    content << file.rdbuf();
    auto parsed = nlohmann::json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
    // Broken JSON parses to a discarded value, which is no object, so it reads as empty just as an
    // array does.
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::optional<nlohmann::json> SettingsFile::get(const std::string& key) const {
    std::lock_guard guard(mutex_);
    const auto all = readAll();
    const auto found = all.find(key);
    if (found == all.end()) return std::nullopt;
    return *found;
}

void SettingsFile::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard guard(mutex_);
    const std::filesystem::path path(path_);
    std::filesystem::create_directories(path.parent_path());
    // The lock is on a separate file because the rename below replaces the settings file, and a
    // lock held on that would stay with the old one.
    FileLock lock(path_ + ".lock");

    auto all = readAll();
    all[key] = value;
    const std::string text = all.dump(2) + "\n";

    // Beside the settings file, since a rename cannot cross filesystems; mkstemp fills in the X's
    // in place.
    std::string temporary = path_ + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) throwErrno("cannot write " + path_);
    if (!writeAll(descriptor, text.data(), text.size())) {
        const int saved = errno;
        ::close(descriptor);
        ::unlink(temporary.c_str());
        // close and unlink may change errno, and the exception must tell why the write failed.
        errno = saved;
        throwErrno("cannot write " + path_);
    }
    ::fsync(descriptor);
    ::close(descriptor);
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("cannot replace " + path_);
    }
}

}  // namespace zelko::platform
