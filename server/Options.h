#pragma once
// The server's settings: the command line, read by a pure function so that
// tests check every rule without starting anything.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelko::Server {

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    // Snaps per device per day (UTC), and requests per client address per
    // minute; 0 turns a limit off.
    long daily = 30;
    long rate = 60;
    // Readings at once, and requests that may wait for one; past both the
    // answer is the busy message.
    std::size_t inFlight = 4;
    std::size_t queue = 16;
    std::size_t maxBody = 8 * 1024 * 1024;
    // redis://host:port[/db] or unix:///path/to/socket; none keeps the
    // counters in this process.
    std::optional<std::string> redis;
    std::optional<std::string> keyFile;
    // When the key file named cannot be read or is empty, read with the free
    // reader alone instead of refusing to start.
    bool freeOnly = false;
    // Peers whose X-Forwarded-For names the client (the TLS proxy in front).
    std::vector<std::string> trustedProxies;
    std::chrono::seconds headerTime{10};
    std::chrono::seconds bodyTime{30};
    std::chrono::seconds idleTime{30};
    std::chrono::seconds drainTime{25};
    // How long the vision model may take before the free reader takes over.
    std::chrono::seconds modelTime{15};
    std::size_t ioThreads = 1;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name. Throws Fail naming the
// option and what is wrong with it.
Options parseOptions(const std::vector<std::string>& arguments);

// What --help prints.
const std::string& usage();

// Where a Redis address points, split out of the URL.
struct RedisAddress {
    std::string host;   // empty for a Unix socket
    int port = 6379;
    std::string socket; // the socket's path, empty for TCP
    int database = 0;
};
// Throws Fail for anything but redis://host[:port][/db] and unix://PATH.
RedisAddress parseRedisUrl(const std::string& url);

}  // namespace zelko::Server
