// Listening, accepting and draining: see Lifecycle.h.
#include "Lifecycle.h"

#include <thread>
#include <vector>

#include <boost/beast/core/error.hpp>

#include "AccessLog.h"
#include "Session.h"

namespace zelko::Server {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

Admission::Bounds bounds(const Options& options) {
    return {options.inFlight, options.queue, options.rate, options.daily};
}

}  // namespace

// Members are built in the order the header declares them, not the order written here: options is
// filled before bounds() and the reader pool read it, and counters before it is dereferenced, so
// the store passed in must not be null.
Server::State::State(Options settings, std::optional<std::string> secret, std::unique_ptr<Counters> store)
    : options(std::move(settings)),
      key(std::move(secret)),
      counters(std::move(store)),
      admission(bounds(options), *counters, metrics),
      readers(options.inFlight) {}

void Server::State::listen() {
    const tcp::endpoint endpoint(net::ip::make_address(options.host), options.port);
    acceptor.open(endpoint.protocol());
    // Lets a restarted server bind its port while connections of the previous process still linger
    // in TIME_WAIT.
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
}

void Server::State::serve() {
    signals.async_wait([this](beast::error_code error, int) {
        if (!error) beginStop();
    });
    accept();
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread runs the context too: with ioThreads 4, three
    // threads are started here and the caller is the fourth.
    for (std::size_t index = 1; index < options.ioThreads; ++index) threads.emplace_back([this] { io.run(); });
    io.run();
    for (auto& thread : threads) thread.join();
    // Readings cut off by the drain time end on their own (their requests
    // were cancelled); wait for their threads.
    cancelReadings.request_stop();
    readers.join();
    counting.join();
    finished = true;
    {
        std::lock_guard guard(sessionsMutex_);
        idleClosers_.clear();
    }
    AccessLog::event("stopped");
}

void Server::State::startSession(tcp::socket socket) {
    std::make_shared<Session>(std::move(socket), *this)->start();
}

void Server::State::accept() {
    // Each connection gets a strand of its own, so its handlers never overlap even when several
    // threads run the context.
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
        if (!error) {
            startSession(std::move(socket));
        } else if (error == net::error::operation_aborted || !acceptor.is_open()) {
            return;
        } else {
            AccessLog::event("accept failed: " + error.message());
        }
        if (!stopping) accept();
    });
}

void Server::State::beginStop() {
    // Only the first call goes on; a later one finds the flag already set and returns.
    if (stopping.exchange(true)) return;
    AccessLog::event("stopping: no new connections; finishing the requests in hand");
    beast::error_code ignored;
    signals.cancel(ignored);
    // Connections the kernel has already accepted for us are served like
    // any other: their clients have sent, or are sending, a request.
    acceptor.non_blocking(true, ignored);
    // The acceptor no longer blocks, so an empty backlog comes back as an error and ends the loop
    // instead of holding up the control strand.
    for (;;) {
        tcp::socket socket(net::make_strand(io));
        beast::error_code error;
        acceptor.accept(socket, error);
        if (error) break;
        startSession(std::move(socket));
    }
    acceptor.close(ignored);
    // The closers are copied and run after the lock is released: one that led back into idle() or
    // busy() would otherwise deadlock on the same mutex.
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard guard(sessionsMutex_);
        for (auto& [session, closer] : idleClosers_) closers.push_back(closer);
    }
    for (auto& closer : closers) closer();
    drainTimer.expires_after(options.drainTime);
    drainTimer.async_wait([this](beast::error_code error) {
        if (error) return;
        AccessLog::event("stopping: the drain time passed; cancelling the readings still running");
        cancelReadings.request_stop();
        // The cancelled readings answer within moments; then everything ends.
        drainTimer.expires_after(std::chrono::seconds(2));
        drainTimer.async_wait([this](beast::error_code error) {
            if (!error) io.stop();
        });
    });
    // With no session left nobody would end the drain early. Cancelling the wait leaves the
    // context without work, so io.run() returns at once.
    if (sessions == 0) drainTimer.cancel();
}

void Server::State::idle(const void* session, std::function<void()> closer) {
    std::lock_guard guard(sessionsMutex_);
    idleClosers_[session] = std::move(closer);
}

void Server::State::busy(const void* session) {
    std::lock_guard guard(sessionsMutex_);
    idleClosers_.erase(session);
}

void Server::State::sessionEnded() {
    // Only the call that brings the count to zero posts. The timer belongs to the control strand,
    // and the count is read again there because a connection may have been accepted in between.
    if (--sessions == 0 && stopping && !finished) net::post(control, [this] {
        if (sessions == 0) drainTimer.cancel();
    });
}

}  // namespace zelko::Server
