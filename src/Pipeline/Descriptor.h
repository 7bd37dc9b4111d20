#pragma once
// A file descriptor closed when it goes out of scope.
#include <unistd.h>

namespace zelko {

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
