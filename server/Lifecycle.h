#pragma once
// The server's life from the listening socket to the last answer: what every
// connection shares (the settings, the counters, the figures, the I/O context
// and the pools), accepting connections, and the drain on SIGTERM, SIGINT or
// stop(): no new connections, kept-alive idle ones closed, requests already
// received answered, and readings still running at the end of the drain
// time cancelled. Here so that the session only has to say when it is idle
// and when it ends.
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it in C++20

#include <boost/asio.hpp>

#include "Admission.h"
#include "Counters.h"
#include "Metrics.h"
#include "Options.h"
#include "Server.h"

namespace zelko::Server {

struct Server::State {
    using tcp = boost::asio::ip::tcp;

    Options options;
    std::optional<std::string> key;
    std::unique_ptr<Counters> counters;
    Metrics metrics;
    Admission admission;
    std::atomic<bool> stopping{false};
    // Set once the I/O threads have returned: sessions destroyed after that
    // post nothing.
    std::atomic<bool> finished{false};
    std::atomic<std::size_t> sessions{0};
    std::stop_source cancelReadings;

private:
    // Declared before the I/O context, so that they outlive it: the
    // sessions it destroys with itself still tell them they are gone.
    std::mutex sessionsMutex_;
    std::unordered_map<const void*, std::function<void()>> idleClosers_;

public:
    boost::asio::io_context io;
    // The listener, the signals and the drain clock are touched on this
    // strand alone, whatever the number of I/O threads.
    boost::asio::strand<boost::asio::io_context::executor_type> control{boost::asio::make_strand(io)};
    tcp::acceptor acceptor{control};
    boost::asio::signal_set signals{control, SIGTERM, SIGINT};
    boost::asio::steady_timer drainTimer{control};
    // Readings, one thread per slot; requests past the slots wait in the
    // pool's queue, and past the queue they are turned away.
    boost::asio::thread_pool readers;
    // Calls to the counters outside a reading (the rate, /readyz).
    boost::asio::thread_pool counting{2};

    State(Options settings, std::optional<std::string> secret, std::unique_ptr<Counters> store);

    // Binds and listens on the options' address; throws the system's error.
    void listen();
    // Serves on the options' number of I/O threads until the drain ends,
    // then waits for the pools.
    void serve();
    void accept();
    void startSession(tcp::socket socket);
    void beginStop();

    // A session waiting for its next request names how to close it, on its
    // own strand, should the server stop meanwhile; once it is busy again,
    // or gone, it is forgotten.
    void idle(const void* session, std::function<void()> closer);
    void busy(const void* session);
    // Every session says once that it has ended: the drain ends with the
    // last of them.
    void sessionEnded();

};

}  // namespace zelko::Server
