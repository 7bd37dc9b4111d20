#pragma once
// The image targets hand their input to functions that read a file: each
// input is written over one private file, named like a snap, and read back
// from there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"

namespace zelko::fuzz {

class ImageFile {
public:
    // A folder of this process's own under $TMPDIR (or /tmp), so that
    // several targets may run at once.
    ImageFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelko-fuzz-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr, "a private folder can be made");
        folder_ = pattern;
        path_ = folder_ + "/snap.png";
        file_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        require(file_ >= 0, "the snap file can be made");
    }
    ~ImageFile() {
        ::close(file_);
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    // Replaces the file's contents by these bytes; returns its path.
    const std::string& write(const uint8_t* data, size_t size) {
        require(::ftruncate(file_, 0) == 0, "the snap file can be emptied");
        size_t written = 0;
        while (written < size) {
            const ssize_t count = ::pwrite(file_, data + written, size - written, static_cast<off_t>(written));
            require(count > 0, "the snap file can be written");
            written += static_cast<size_t>(count);
        }
        return path_;
    }

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
    int file_ = -1;
};

// The image library works on one thread here: the fuzzer is meant to use one
// core, and a single worker keeps each run the same.
inline void oneImageThread() { ::setenv("VIPS_CONCURRENCY", "1", 1); }

}  // namespace zelko::fuzz
