/*
 * Formats durations and UTC moments in stack buffers of its own, so calls on different threads
 * share no text.
 */
#include "base/Clock.h"

#include <cstdio>
#include <ctime>

namespace zelko::Clock {

std::string seconds(std::chrono::duration<double> duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", duration.count());
    return text;
}

std::string secondsSince(std::chrono::steady_clock::time_point start) {
    return seconds(std::chrono::steady_clock::now() - start);
}

std::string utc(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t whole = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    // strftime returns 0 when the text and its terminator exceed 64 bytes and leaves the buffer
    // unspecified; taking the length makes that an empty string.
    const size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

}  // namespace zelko::Clock
