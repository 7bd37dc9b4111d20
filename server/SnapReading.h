#pragma once
// What POST /api/zelko does once its body is decoded and it has a place
// among the readings: the device's count for the day, the reading itself,
// its figures, and the answer. It runs on a reader thread, where waiting
// for the model or for Redis holds up no connection.
#include <string>

#include "Answer.h"
#include "Lifecycle.h"
#include "Request.h"

namespace zelko::Server {

struct SnapAnswer {
    Answer answer;
    // For the access line only: the kind of the reading sent back and the
    // reader that made it, both empty when none was.
    std::string kind;
    std::string reader;
};

// Reads `snap` within its device's day. Whatever the reader throws becomes
// an answer: its failure, a cancel by the drain, any other error.
SnapAnswer readSnap(Server::State& state, const Request::Snap& snap);

}  // namespace zelko::Server
