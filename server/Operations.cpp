// The operations endpoints' answers: see Operations.h.
#include "Operations.h"

#include "Reader.h"

namespace zelko::Server::Operations {

namespace http = boost::beast::http;

Answer health() { return {http::status::ok, "ok\n", "text/plain", Outcome::operations, true}; }

Answer figures(const Metrics& metrics) {
    // This content type names the version of the Prometheus text format that render() writes.
    return {http::status::ok, metrics.render(), "text/plain; version=0.0.4", Outcome::operations, true};
}

Readiness readiness(const std::optional<std::string>& key, bool redis, Counters& counters, bool stopping) {
    Readiness facts;
    facts.reader = Reader::ready(key);
    facts.redis = redis;
    // Without Redis the store counts as answering and reachable() is not called at all.
    facts.store = !redis || counters.reachable();
    facts.stopping = stopping;
    return facts;
}

Answer ready(const Readiness& facts) {
    // Stopping has no field of its own in the body: a draining server may answer 503 while showing
    // its reader present and its counters in order.
    const bool ready = facts.reader && facts.store && !facts.stopping;
    const nlohmann::json body = {
        {"ready", ready},
        {"reader", facts.reader ? "present" : "missing"},
        {"counters", !facts.redis ? "in process" : facts.store ? "redis" : "redis unreachable"}};
    return {ready ? http::status::ok : http::status::service_unavailable, body.dump(), "application/json",
            Outcome::operations, true};
}

}  // namespace zelko::Server::Operations
