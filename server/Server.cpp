// The server as the program sees it: a thin front over its parts. The
// connection lives in Session, where requests go in Routing, who may have a
// reading in Admission, the reading step in SnapReading, the operations
// endpoints in Operations, and listening, accepting and draining in
// Lifecycle, whose State every part shares.
#include "Server.h"

#include "Counters.h"
#include "Lifecycle.h"
#include "Metrics.h"

namespace zelko::Server {

namespace net = boost::asio;

Server::Server(Options options, std::optional<std::string> key, std::unique_ptr<Counters> counters)
    : state_(std::make_unique<State>(std::move(options), std::move(key), std::move(counters))) {
    state_->listen();
}

Server::~Server() {
    state_->readers.join();
    state_->counting.join();
}

std::uint16_t Server::port() const { return state_->acceptor.local_endpoint().port(); }

Metrics& Server::metrics() { return state_->metrics; }

void Server::run() { state_->serve(); }

void Server::stop() {
    net::post(state_->control, [&state = *state_] { state.beginStop(); });
}

}  // namespace zelko::Server
