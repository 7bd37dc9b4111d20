#pragma once
// The endpoints for the people who run the server rather than the people
// who snap: /healthz (the process answers), /metrics (the figures for
// Prometheus) and /readyz (a reading can be made and the counters answer).
// Kept apart from the snap's path so that neither grows into the other.
#include <optional>
#include <string>

#include "Answer.h"
#include "Counters.h"
#include "Metrics.h"

namespace zelko::Server::Operations {

// The process is up and serving connections.
Answer health();
// The figures, in Prometheus's text format.
Answer figures(const Metrics& metrics);

// What /readyz reports on.
struct Readiness {
    bool reader = false;    // a key, or the free reader's engine and data
    bool redis = false;     // the counters live in Redis rather than here
    bool store = false;     // the counters answer (always so in the process)
    bool stopping = false;  // the server is draining
};
// Asks the reader and the counters; with Redis this may wait for another
// machine, so it belongs off the threads that serve connections.
Readiness readiness(const std::optional<std::string>& key, bool redis, Counters& counters, bool stopping);
// 200 when ready, 503 when not, with what is and is not in place.
Answer ready(const Readiness& facts);

}  // namespace zelko::Server::Operations
