#include "base/PrivateFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Descriptor.h"
#include "base/Directories.h"

namespace zelko::PrivateFile {

namespace {
[[noreturn]] void fail(const std::string& path) { throw std::system_error(errno, std::system_category(), path); }
}  // namespace

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Removing first and then creating exclusively means a link planted at the
    // name is replaced, never written through, and the mode is always ours.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path);
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) fail(path);
    if (!writeAll(file.get(), bytes.data(), bytes.size())) {
        // A half-written copy is of no use to anyone; nothing is left behind.
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        fail(path);
    }
}

void copy(const std::string& source, const std::string& destination) {
    // The old destination goes first, so a source that cannot be read
    // leaves nothing behind either.
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) fail(destination);
    const Descriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(source);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail(source);
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    write(destination, bytes);
}

Removal::~Removal() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

bool ownFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    struct stat information {};
    return ::lstat(path.c_str(), &information) == 0 && S_ISDIR(information.st_mode) &&
           information.st_uid == ::getuid() && (information.st_mode & 077) == 0;
}

Folder::Folder() {
    // mkdtemp makes the folder with mode 0700 under a name it has just
    // found free, in one step.
    std::string pattern = Directories::temporary() + "/zelko-XXXXXX";
    if (!::mkdtemp(pattern.data())) fail(pattern);
    path_ = pattern;
}

Folder::~Folder() {
    if (kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zelko::PrivateFile
