// The loopback stand-in for outside HTTP services. It is longer than our
// usual limit because it speaks enough HTTP/1.1 (kept connections, chunked
// bodies, 100-continue, slow, cut and broken replies) for the tests to script
// every fault a real server shows, and those pieces share its state.
#include "support/FakeHttpServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelko::test {

namespace {

// std::equal reads as many characters from `b` as `a` has, so the sizes are compared first.
// std::tolower needs unsigned values.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string withoutSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Reads errno, so call it straight after the failing system call, before anything else can change
// it.
[[noreturn]] void failWith(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// One accepted connection. Every wait also watches the server's wake-up
// descriptor, so a stopping server never waits for a delay or a slow client.
class Link {
public:
    Link(int socket, int wake) : socket_(socket), wake_(wake) {}

    bool clientLeft() const { return clientLeft_; }

    // Reads one request; false when the client left or the server stops first.
    bool readRequest(Received& request) {
        size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!readMore()) return false;
        // The head goes in without its closing blank line, so its last header has no line end.
        // Bytes after the blank line stay in buffer_ as the start of the body.
        parseHead(buffer_.substr(0, headEnd), request);
        buffer_.erase(0, headEnd + 4);
        // Such a client may hold its body back until it sees the interim reply, so this goes out
        // before the body is read.
        if (const auto expect = request.header("Expect"); expect && sameName(*expect, "100-continue"))
            if (!sendAll("HTTP/1.1 100 Continue\r\n\r\n")) return false;
        if (const auto encoding = request.header("Transfer-Encoding"); encoding && sameName(*encoding, "chunked"))
            return readChunked(request.body);
        const auto length = request.header("Content-Length");
        // No Content-Length means no body. std::stoul throws on a value that does not start with a
        // number, which serve() catches.
        const size_t size = length ? std::stoul(*length) : 0;
        while (buffer_.size() < size)
            if (!readMore()) return false;
        request.body = buffer_.substr(0, size);
        return true;
    }

    // Waits `duration` (forever when negative); false when the client left or
    // the server stops first.
    bool pause(std::chrono::milliseconds duration) {
        const auto deadline = Clock::now() + duration;
        for (;;) {
            int timeout = -1;
            if (duration.count() >= 0) {
                // Rounded up, so a remainder of 0.3 ms polls for 1 ms instead of counting as over.
                // A duration of zero returns true here without polling.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return true;
                // The cap keeps the value within int. The loop works out the rest anew, so 150 s
                // is waited as about 60, 60 and 30 s.
                timeout = static_cast<int>(std::min<long long>(left, 60'000));
            }
            pollfd watched[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(watched, 2, timeout) < 0 && errno != EINTR) return false;
            if (watched[1].revents) return false;
            // Incoming bytes must be taken off the socket, or each further poll would return at
            // once. A close also makes it readable, as a read of zero bytes.
            if (watched[0].revents && !discardIncoming()) return false;
        }
    }

    bool sendAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            pollfd watched[2] = {{socket_, POLLOUT, 0}, {wake_, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) return false;
            if (watched[1].revents) return false;
            if (!watched[0].revents) continue;
            // MSG_NOSIGNAL makes a write to a closed connection an error instead of a SIGPIPE that
            // could end the process. MSG_DONTWAIT keeps a full socket buffer from blocking here,
            // where a stop would go unseen.
            const ssize_t sent = ::send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                clientLeft_ = true;
                return false;
            }
            done += static_cast<size_t>(sent);
        }
        return true;
    }

private:
    // True means carry on, not that bytes came: an interrupted poll gives true as well. Callers
    // therefore loop on what buffer_ holds.
    bool readMore() {
        pollfd watched[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return false;
        if (watched[1].revents) return false;
        if (!watched[0].revents) return true;
        char piece[65536];
        const ssize_t got = ::recv(socket_, piece, sizeof piece, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (got <= 0) {
            clientLeft_ = true;
            return false;
        }
        buffer_.append(piece, static_cast<size_t>(got));
        return true;
    }

    // Bytes a client sends after its request are dropped; what matters is
    // noticing when it closes the connection.
    bool discardIncoming() {
        buffer_.clear();
        return readMore();
    }

    // For "5\r\nhello\r\n0\r\n\r\n" the first size is 5, so "hello" is kept and 7 bytes are erased
    // with its line end. The next size is 0, which ends the body once a line end follows.
    bool readChunked(std::string& body) {
        for (;;) {
            size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
                if (!readMore()) return false;
            // Sizes are hexadecimal: "1a" is 26 bytes. std::stoul stops at the first other
            // character, which leaves out an extension after a semicolon.
            const size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
            buffer_.erase(0, lineEnd + 2);
            if (size == 0) {
                // Trailers are not kept; the blank line ends the message.
                while (buffer_.find("\r\n") == std::string::npos)
                    if (!readMore()) return false;
                return true;
            }
            while (buffer_.size() < size + 2)
                if (!readMore()) return false;
            body += buffer_.substr(0, size);
            buffer_.erase(0, size + 2);
        }
    }

    // Splits the request line at its first two spaces: "GET /a?b=1 HTTP/1.1" has them at 3 and 10,
    // which gives "GET" and the 6 characters "/a?b=1". The version is not kept.
    static void parseHead(const std::string& head, Received& request) {
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const auto space = first.find(' ');
        request.method = first.substr(0, space);
        const auto secondSpace = first.find(' ', space + 1);
        request.target = first.substr(space + 1, secondSpace - space - 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers.emplace_back(line.substr(0, colon), withoutSpaces(line.substr(colon + 1)));
        }
    }

    int socket_;
    int wake_;
    std::string buffer_;
    // Tells the reasons for a false result apart: a wait ended by the server's stop leaves this
    // false, a closed or broken connection sets it.
    bool clientLeft_ = false;
};

bool hasHeader(const std::vector<Header>& headers, const std::string& name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& header) { return sameName(header.first, name); });
}

std::string head(const Reply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    // The whole body's size is announced even when stallAfter holds part of it back, so the client
    // keeps waiting for the rest. A scripted Content-Length goes out as given.
    if (!hasHeader(reply.headers, "Content-Length")) text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (!hasHeader(reply.headers, "Connection")) text += "Connection: close\r\n";
    return text + "\r\n";
}

// Sends the answer as scripted; false when the client left or the server
// stops before it is complete.
bool answer(Link& link, const Reply& reply) {
    if (!link.sendAll(head(reply))) return false;
    const size_t shown = std::min(reply.body.size(), reply.stallAfter.value_or(reply.body.size()));
    // Without a chunk size everything shown goes out in one write. Otherwise the last piece is cut
    // to what is left: 10 bytes in chunks of 4 are sent as 4, 4 and 2.
    const size_t chunk = reply.chunk ? reply.chunk : std::max<size_t>(shown, 1);
    for (size_t sent = 0; sent < shown; sent += chunk) {
        if (reply.pause.count() > 0 && !link.pause(reply.pause)) return false;
        if (!link.sendAll(reply.body.substr(sent, std::min(chunk, shown - sent)))) return false;
    }
    // An endless pause can end only with false, so a stalled reply counts as unfinished even if
    // the whole body went out.
    if (reply.stallAfter) return link.pause(std::chrono::milliseconds(-1));
    return true;
}

}  // namespace

std::optional<std::string> Received::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

Reply Reply::json(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(std::string body, int status) {
    Reply reply = json(std::move(body), status);
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return reply;
}

Reply Reply::silence() {
    Reply reply;
    reply.kind = Kind::Silence;
    return reply;
}

Reply Reply::reset(std::chrono::milliseconds delay) {
    Reply reply;
    reply.kind = Kind::Reset;
    reply.delay = delay;
    return reply;
}

Reply& Reply::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

Reply& Reply::trickle(std::size_t bytes, std::chrono::milliseconds every) {
    chunk = bytes;
    pause = every;
    return *this;
}

Reply& Reply::stallAfterBytes(std::size_t bytes) {
    stallAfter = bytes;
    return *this;
}

// The thread holds a plain pointer to its Connection, so the object sits behind a unique_ptr and
// keeps its address when the vector grows. `finished` is atomic because the thread sets it without
// the mutex.
struct FakeHttpServer::Connection {
    std::thread thread;
    std::atomic<bool> finished{false};
};

FakeHttpServer::FakeHttpServer() : FakeHttpServer(Handler{}) {}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) failWith("eventfd");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) failWith("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failWith("bind");
    if (::listen(listener_, 64) != 0) failWith("listen");
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) failWith("getsockname");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
    // The threads poll both descriptors until stop() has joined them, so closing has to come
    // after.
    stop();
    ::close(listener_);
    ::close(wake_);
}

// A second call, such as the destructor's after an explicit stop(), returns at the flag. The
// threads learn of the stop from the wake-up descriptor instead.
void FakeHttpServer::stop() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) std::terminate();  // without it the threads below never end
    // The acceptor goes first: once it has ended, no connection can be added, so the reaping below
    // reaches every one.
    if (acceptor_.joinable()) acceptor_.join();
    reapFinished(true);
    changed_.notify_all();
}

void FakeHttpServer::enqueue(Reply reply) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

std::string FakeHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Received> FakeHttpServer::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::size_t FakeHttpServer::count() const {
    const std::lock_guard lock(mutex_);
    return received_.size();
}

// `test` runs with the mutex held, so it must use the records it is given; calling received() or
// count() from it would lock the same mutex again.
bool FakeHttpServer::waitUntil(const std::function<bool(const std::vector<Received>&)>& test,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return test(received_); });
}

bool FakeHttpServer::waitForCount(std::size_t requests, std::chrono::milliseconds timeout) const {
    return waitUntil([requests](const std::vector<Received>& all) { return all.size() >= requests; }, timeout);
}

void FakeHttpServer::acceptLoop() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
        if (watched[1].revents) return;
        if (!watched[0].revents) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        reapFinished(false);
        auto connection = std::make_unique<Connection>();
        Connection* running = connection.get();
        running->thread = std::thread([this, socket, running] {
            serve(socket);
            running->finished = true;
        });
        // The thread may already be done by now, but its entry is not missed: reaping happens on
        // this thread or after stop() has joined it.
        const std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
}

// Ended connections are moved out under the lock but joined after its release. Their threads take
// the same mutex to record requests, so joining while holding it could wait forever.
void FakeHttpServer::reapFinished(bool all) {
    std::vector<std::unique_ptr<Connection>> ended;
    {
        const std::lock_guard lock(mutex_);
        // True means keep, and kept ones move to the front: A running, B finished, C running
        // becomes A, C, B, and B is taken out.
        const auto done = std::stable_partition(connections_.begin(), connections_.end(),
                                                [all](const auto& connection) { return !all && !connection->finished; });
        std::move(done, connections_.end(), std::back_inserter(ended));
        connections_.erase(done, connections_.end());
    }
    for (auto& connection : ended) connection->thread.join();
}

Reply FakeHttpServer::replyFor(const Received& request) {
    // Called without the lock, so a handler may ask the server for its records. Several
    // connections can be in it at the same time.
    if (handler_) return handler_(request);
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return Reply::text("no reply scripted", 500);
    Reply reply = std::move(queue_.front());
    queue_.pop_front();
    return reply;
}

void FakeHttpServer::noteClientLeft(std::size_t index) {
    const std::lock_guard lock(mutex_);
    received_[index].clientLeft = Clock::now();
    changed_.notify_all();
}

void FakeHttpServer::serve(int socket) {
    struct Closer {
        int socket;
        ~Closer() { ::close(socket); }
    } closer{socket};
    Link link(socket, wake_);
    Received request;
    try {
        if (!link.readRequest(request)) return;
    } catch (const std::exception&) {
        return;  // a request this server cannot parse is dropped unanswered
    }
    request.arrived = Clock::now();
    {
        // One lock covers index and append, so the index equals the position in received_.
        // Recording comes before the reply's delay, so a test can see a request that is still
        // unanswered.
        const std::lock_guard lock(mutex_);
        request.index = received_.size();
        received_.push_back(request);
        changed_.notify_all();
    }
    const Reply reply = replyFor(request);
    bool finished = link.pause(reply.delay);
    if (finished) {
        switch (reply.kind) {
        case Reply::Kind::Answer: finished = answer(link, reply); break;
        case Reply::Kind::Silence: finished = link.pause(std::chrono::milliseconds(-1)); break;
        case Reply::Kind::Reset: {
            // Closing with a zero linger time sends RST instead of FIN.
            const linger abrupt{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
            // Returning runs Closer, whose close() is what sends the reset.
            return;
        }
        }
    }
    // A stop also leaves `finished` false, hence the second test. A client that gives up 1 s into
    // a 5 s delay is noted at about 1 s, when its close ends the pause.
    if (!finished && link.clientLeft()) noteClientLeft(request.index);
}

}  // namespace zelko::test
