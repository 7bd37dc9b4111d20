#pragma once
// A file descriptor closed when it goes out of scope, and writing every byte
// to one.
#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace zelko {

// Writes all size bytes, again after an interruption or a short write.
// False, with errno telling why, when a write fails or writes nothing.
inline bool writeAll(int descriptor, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }
    // Gives the descriptor up without closing it.
    int release() {
        const int value = value_;
        value_ = -1;
        return value;
    }
    void close() {
        if (value_ >= 0) ::close(value_);
        value_ = -1;
    }

private:
    int value_;
};

}  // namespace zelko
