#include "AccessLog.h"
#include "base/Clock.h"
#include "base/Descriptor.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include <glib.h>
#include <unistd.h>

namespace zelko::Server::AccessLog {

namespace {
std::string timestamp(std::chrono::system_clock::time_point when) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds));
    return Clock::utc(when, "%Y-%m-%dT%H:%M:%S") + fraction;
}

// A value a reader of the log can split on spaces: anything that could
// break the line or forge a field becomes '_'. Long values are cut.
std::string clean(const std::string& value, std::size_t longest = 200) {
    std::string text = value.substr(0, longest);
    for (char& letter : text) {
        const auto byte = static_cast<unsigned char>(letter);
        if (byte <= ' ' || byte == 0x7F || byte == '"' || byte == '\\') letter = '_';
    }
    return text.empty() ? "-" : text;
}

void writeWhole(int descriptor, const std::string& text) {
    // One write() per line: lines from several threads never interleave.
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    // A log that cannot be written is no reason to stop answering.
    (void)writeAll(descriptor, text.data(), text.size());
}
}  // namespace

std::string deviceHash(const std::string& device) {
    if (device.empty()) return "-";
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, device.c_str(), static_cast<gssize>(device.size()));
    std::string text(digest, 16);
    g_free(digest);
    return text;
}

std::string line(const Entry& entry) {
    const std::string path = entry.target.substr(0, entry.target.find('?'));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.4f", entry.seconds);
    return timestamp(entry.when) + " client=" + clean(entry.client) + " method=" + clean(entry.method, 16) +
           " path=" + clean(path) + " status=" + std::to_string(entry.status) + " outcome=" + clean(entry.outcome) +
           " kind=" + clean(entry.kind, 16) + " reader=" + clean(entry.reader, 16) + " in=" + std::to_string(entry.bytesIn) + " out=" + std::to_string(entry.bytesOut) + " seconds=" + seconds +
           " device=" + deviceHash(entry.device);
}

void write(const Entry& entry) { writeWhole(STDOUT_FILENO, line(entry) + "\n"); }

void event(const std::string& message) {
    writeWhole(STDERR_FILENO, timestamp(std::chrono::system_clock::now()) + " " + message + "\n");
}

}  // namespace zelko::Server::AccessLog
