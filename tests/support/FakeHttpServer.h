#pragma once
// A loopback HTTP/1.1 server for tests: it listens on 127.0.0.1 at a free
// port, answers each request as the test scripted it (at once, late, slowly,
// not at all, or by resetting the connection) and records what it received.
// Every connection carries one request and is closed after the reply.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelko::test {

using Header = std::pair<std::string, std::string>;
using Clock = std::chrono::steady_clock;

struct Received {
    std::size_t index = 0;       // 0 for the first request the server read
    std::string method;
    std::string target;          // path and query, as sent
    std::vector<Header> headers; // in the order sent
    std::string body;
    Clock::time_point arrived;   // when the whole request had been read
    // When the client closed the connection before the reply was complete.
    std::optional<Clock::time_point> clientLeft;

    // The first header with this name, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

struct Reply {
    enum class Kind {
        Answer,   // status line, headers, body
        Silence,  // nothing at all until the client leaves or the server stops
        Reset,    // the connection is reset (TCP RST) instead of answered
    };
    Kind kind = Kind::Answer;
    std::chrono::milliseconds delay{};  // before anything is sent
    int status = 200;
    // Content-Length (the body's size) and "Connection: close" are added
    // unless a header of that name is given here.
    std::vector<Header> headers;
    std::string body;
    std::size_t chunk = 0;              // bytes per write; 0 writes the body at once
    std::chrono::milliseconds pause{};  // before each chunk
    // After the headers and this many body bytes, send nothing more until the
    // client leaves or the server stops.
    std::optional<std::size_t> stallAfter;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
    static Reply silence();
    static Reply reset(std::chrono::milliseconds delay = {});
    Reply& after(std::chrono::milliseconds wait);
    Reply& trickle(std::size_t bytes, std::chrono::milliseconds every);
    Reply& stallAfterBytes(std::size_t bytes);
};

class FakeHttpServer {
public:
    // Decides each reply; it runs on the connection's thread.
    using Handler = std::function<Reply(const Received&)>;

    // Answers from the queue filled by enqueue(); once it is empty, with 500
    // "no reply scripted".
    FakeHttpServer();
    explicit FakeHttpServer(Handler handler);
    // Stops at once: delays, trickles and silences are cut short.
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    void enqueue(Reply reply);
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;

    std::vector<Received> received() const;
    std::size_t count() const;
    // Waits until the records satisfy `test` or `timeout` passes; true if they do.
    bool waitUntil(const std::function<bool(const std::vector<Received>&)>& test,
                   std::chrono::milliseconds timeout) const;
    bool waitForCount(std::size_t requests, std::chrono::milliseconds timeout) const;
    void stop();

private:
    struct Connection;
    void acceptLoop();
    void serve(int socket);
    Reply replyFor(const Received& request);
    void noteClientLeft(std::size_t index);
    void reapFinished(bool all);

    Handler handler_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that, once written, wakes every poll for good
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> queue_;
    std::vector<Received> received_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace zelko::test
