#pragma once
// The HTTP side of zelko-server: Boost.Beast on Asio. Connections are served
// by a few I/O threads; every step that may wait (the counters in Redis, a
// reading) runs on a pool of its own, so a slow upstream or a slow Redis
// never holds up another client's bytes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Options.h"

namespace zelko::Server {

class Counters;
class Metrics;

class Server {
public:
    // Binds the listening socket at once; throws the system's error when the
    // address cannot be had. Without a key every snap goes to the free
    // reader.
    Server(Options options, std::optional<std::string> key, std::unique_ptr<Counters> counters);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port it listens on (the chosen one when the options said 0).
    std::uint16_t port() const;
    // Serves until SIGTERM or SIGINT (or stop()), then stops accepting,
    // answers every request it had already received and returns once they
    // are answered or the drain time has passed.
    void run();
    // The same as SIGTERM; safe from any thread.
    void stop();

    Metrics& metrics();

    // Everything the sessions share; public so that they can name it.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zelko::Server
