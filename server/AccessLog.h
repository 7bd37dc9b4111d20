#pragma once
// One line per request on standard output, and the server's own events on
// standard error, each line written whole. An access line names the client's
// address, the path, the status, the outcome, the reading's kind and reader,
// the sizes, the time taken and the device, hashed: never the image, never a
// key.
#include <chrono>
#include <cstddef>
#include <string>

namespace zelko::Server::AccessLog {

struct Entry {
    std::chrono::system_clock::time_point when;
    std::string client;
    std::string method;
    std::string target;
    unsigned status = 0;
    std::string outcome;
    // The reading's kind and the reader that made it, when one went back.
    std::string kind;
    std::string reader;
    std::size_t bytesIn = 0;
    std::size_t bytesOut = 0;
    double seconds = 0;
    std::string device;  // as sent; only its hash is written
};

// The first 16 hexadecimal digits of the SHA-256 of the device identifier:
// enough to follow one device through the log, nothing to recover it from.
std::string deviceHash(const std::string& device);

// The line, without its line feed: space-separated key=value pairs, the path
// without its query, every value stripped of spaces and control bytes.
std::string line(const Entry& entry);

// Writes the line and a line feed to standard output.
void write(const Entry& entry);

// "<UTC time> <message>" on standard error.
void event(const std::string& message);

}  // namespace zelko::Server::AccessLog
