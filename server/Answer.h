#pragma once
// What a request is answered with, before it becomes HTTP: the status, the
// body and its type, the outcome the figures and the access log count, and
// whether the connection may carry another request. The routes, the
// operations endpoints and the reading step make these; the session alone
// writes them.
#include <string>

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

#include "reading/Reading.h"
#include "Metrics.h"

namespace zelko::Server {

struct Answer {
    boost::beast::http::status status = boost::beast::http::status::ok;
    std::string body;
    std::string contentType = "application/json";
    Outcome outcome = Outcome::read;
    // Whether the connection may carry another request afterwards.
    bool reusable = true;
};

inline Answer refusal(boost::beast::http::status status, const std::string& message, Outcome outcome,
                      bool reusable = true) {
    return {status, nlohmann::json{{"ok", false}, {"message", message}}.dump(), "application/json", outcome, reusable};
}

// The body never names the reader that made the reading.
inline Answer reading(const Reading& result) {
    return {boost::beast::http::status::ok, nlohmann::json{{"ok", true}, {"reading", result.toJson()}}.dump(),
            "application/json", Outcome::read, true};
}

}  // namespace zelko::Server
