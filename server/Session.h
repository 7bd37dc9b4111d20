#pragma once
// One client connection, from its first byte to its close: reading the
// headers and the body within their limits of size and time, keeping the
// connection alive between requests, and writing each answer with its
// access-log line. Where a request goes is Routing's decision, who may have
// a reading is Admission's, and the reading itself is SnapReading's; the
// session only moves bytes and keeps time.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it in C++20
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "AppendedBody.h"
#include "Answer.h"
#include "Lifecycle.h"
#include "Request.h"

namespace zelko::Server {

class Session : public std::enable_shared_from_this<Session> {
public:
    using tcp = boost::asio::ip::tcp;
    using Clock = std::chrono::steady_clock;

    Session(tcp::socket socket, Server::State& state);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start();

    // Called on the session's strand when the server stops: a kept-alive
    // connection waiting for its next request is closed (its client knows to
    // open a new one); any other finishes its request first, a connection
    // just opened included, since its request is on its way.
    void closeIfIdle();

private:
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void failedRead(boost::beast::error_code error);
    bool waitingForBytes() const;
    void checkRate();
    bool takeRate();
    void rateTaken(bool allowed);
    void checkReady();
    void readBody();
    void readWholeBody();
    void readAnnouncedBody(std::size_t length);
    void readMoreBody();
    void bodyCutShort(boost::beast::error_code error);
    void onBody(boost::beast::error_code error);
    void answer(Answer result);
    void close();
    void lingerClose();
    void drain();
    void arm(std::chrono::seconds limit);
    void registerIdle(bool idle);

    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer timer_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<AppendedBody>> parser_;
    // The server's state outlives every session: its I/O context, which
    // holds them, is destroyed first.
    Server::State* state_;
    std::string peer_;
    std::string client_;
    std::string device_;
    // The kind of the reading sent back and the reader that made it.
    std::string kind_;
    std::string reader_;
    Clock::time_point started_ = Clock::now();
    std::size_t requests_ = 0;
    bool timedOut_ = false;
    bool waitingForRequest_ = false;
    // A body of announced length: the bytes of it in so far, and whether it
    // came whole (the parser never sees such a body).
    std::size_t bodyReceived_ = 0;
    Request::NonLetters nonLetters_;
    bool bodyRead_ = false;
    std::vector<char> scratch_;
    std::size_t drained_ = 0;
};

}  // namespace zelko::Server
