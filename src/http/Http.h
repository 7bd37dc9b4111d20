#pragma once
// The one HTTP client every reader uses. Each call makes a fresh libcurl
// handle, so nothing (cookies, connections, credentials) is shared between
// requests unless keepConnections() was called, and waits in curl_multi_poll so that a stop request or the idle
// time-out ends it within milliseconds.
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Cancelled.h"

namespace zelko::Http {

struct Request {
    std::string url;
    // "POST" sends the body; "GET" sends none; any other method is sent as
    // given, with the body when there is one.
    std::string method = "POST";
    // Sent exactly as given. Beyond them the request carries only what HTTP
    // cannot do without: Host, and Content-Length when there is a body.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body as parts sent one after another, used when `body` is empty, so
    // that a large part (a picture) is not copied into one string first. The
    // caller keeps what they view alive until send() returns.
    std::vector<std::string_view> bodyParts;
    // The request fails once this long passes with no byte received or sent.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    // A reply body longer than this fails the request instead of filling memory.
    std::size_t maxResponseBytes = 64 * 1024 * 1024;
};

struct Response {
    long status = 0;
    std::string body;
    // The Content-Type header of the reply, "" when it had none.
    std::string contentType;
};

// A transport failure: no connection, a time-out, a broken reply. what() is a
// readable description such as "timed out: no data for 8s" or libcurl's own.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Cancelled = zelko::Cancelled;

// Prepares libcurl for the whole process. main calls it before any thread
// starts; send() calls it too, so forgetting it costs nothing but a race with
// other libraries that initialise TLS themselves.
void globalInit();

// From now on, connections are kept after a request and used again by later
// requests to the same host, from any thread, and each thread keeps its
// libcurl handles, reset after each request, for its next one. The translation server calls
// it once at start: its requests all go to the same few hosts, and a new
// connection (a TLS handshake on the internet) per reading costs more than
// the request. The desktop program never calls it, so none of its requests
// shares anything with another.
void keepConnections();

// Sends one request and waits for the whole reply. Any HTTP status is a
// Response; throws Error for transport failures and Cancelled when `stop`
// is requested before the reply is complete.
Response send(const Request& request, std::stop_token stop = {});

// The first `bytes` bytes of a reply body as valid UTF-8, for messages: every
// ill-formed sequence, a character cut at the end included, becomes U+FFFD.
std::string bodyExcerpt(const std::string& body, std::size_t bytes);

}  // namespace zelko::Http
