#include "Server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it in C++20
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "AccessLog.h"
#include "AppendedBody.h"
#include "Counters.h"
#include "Limits.h"
#include "Messages.h"
#include "Metrics.h"
#include "base/Cancelled.h"
#include "base/Fail.h"
#include "Reader.h"
#include "Request.h"

namespace zelko::Server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Headers are small; a request whose headers pass this is no client of ours.
constexpr std::uint32_t largestHeader = 16 * 1024;
// The most Beast reads in one call.
constexpr std::size_t bodyReadSize = 64 * 1024;

struct Answer {
    http::status status = http::status::ok;
    std::string body;
    std::string contentType = "application/json";
    Outcome outcome = Outcome::read;
    // Whether the connection may carry another request afterwards.
    bool reusable = true;
};

Answer refusal(http::status status, const std::string& message, Outcome outcome, bool reusable = true) {
    return {status, nlohmann::json{{"ok", false}, {"message", message}}.dump(), "application/json", outcome, reusable};
}

// The body never names the reader that made the reading.
Answer reading(const Reading& result) {
    return {http::status::ok, nlohmann::json{{"ok", true}, {"reading", result.toJson()}}.dump(), "application/json",
            Outcome::read, true};
}

}  // namespace

struct Server::State {
    Options options;
    std::optional<std::string> key;
    std::unique_ptr<Counters> counters;
    Metrics metrics;
    std::atomic<std::size_t> admitted{0};
    std::atomic<bool> stopping{false};
    // Set once the I/O threads have returned: sessions destroyed after that
    // post nothing.
    std::atomic<bool> finished{false};
    std::atomic<std::size_t> sessions{0};
    std::stop_source cancelReadings;
    std::mutex sessionsMutex;
    std::unordered_map<void*, std::function<void()>> idleClosers;

    net::io_context io;
    // The listener, the signals and the drain clock are touched on this
    // strand alone, whatever the number of I/O threads.
    net::strand<net::io_context::executor_type> control{net::make_strand(io)};
    tcp::acceptor acceptor{control};
    net::signal_set signals{control, SIGTERM, SIGINT};
    net::steady_timer drainTimer{control};
    // Readings, one thread per slot; requests past the slots wait in the
    // pool's queue, and past the queue they are turned away.
    net::thread_pool readers;
    // Calls to the counters outside a reading (the rate, /readyz).
    net::thread_pool counting{2};

    State(Options settings, std::optional<std::string> secret, std::unique_ptr<Counters> store)
        : options(std::move(settings)), key(std::move(secret)), counters(std::move(store)), readers(options.inFlight) {}

    // A reading slot, or its place in the queue.
    bool admit() {
        std::size_t now = admitted.load();
        while (now < options.inFlight + options.queue)
            if (admitted.compare_exchange_weak(now, now + 1)) return true;
        return false;
    }
    void release() { admitted.fetch_sub(1); }

    Counters::Take take(const std::string& name, long limit, std::chrono::seconds lifetime) {
        if (limit <= 0) return {true, true};
        const auto start = Clock::now();
        const Counters::Take result = counters->take(name, limit, lifetime);
        metrics.counting(std::chrono::duration<double>(Clock::now() - start).count());
        if (!result.counted) metrics.storeFailure();
        return result;
    }

    void accept();
    void startSession(tcp::socket socket);
    void beginStop();
    void sessionEnded();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server::State& state)
        : stream_(std::move(socket)), timer_(stream_.get_executor()), state_(&state) {
        beast::error_code error;
        const auto endpoint = stream_.socket().remote_endpoint(error);
        peer_ = error ? std::string("-") : endpoint.address().to_string();
        // An answer is one small write: send it at once.
        stream_.socket().set_option(tcp::no_delay(true), error);
        ++state_->sessions;
        state_->metrics.connectionOpened();
    }
    ~Session() {
        {
            std::lock_guard guard(state_->sessionsMutex);
            state_->idleClosers.erase(this);
        }
        state_->metrics.connectionClosed();
        state_->sessionEnded();
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // Called on the session's strand when the server stops: a kept-alive
    // connection waiting for its next request is closed (its client knows to
    // open a new one); any other finishes its request first, a connection
    // just opened included, since its request is on its way.
    void closeIfIdle() {
        if (waitingForRequest_ && requests_ > 0 && buffer_.size() == 0) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream_.socket().close(ignored);
        }
    }

private:
    void readHeader() {
        if (state_->stopping && requests_ > 0) return close();
        parser_.emplace();
        parser_->header_limit(largestHeader);
        parser_->body_limit(state_->options.maxBody);
        bodyRead_ = false;
        device_.clear();
        kind_.clear();
        reader_.clear();
        waitingForRequest_ = true;
        registerIdle(true);
        arm(requests_ == 0 ? state_->options.headerTime : state_->options.idleTime);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
    }

    void onHeader(beast::error_code error) {
        timer_.cancel();
        waitingForRequest_ = false;
        registerIdle(false);
        started_ = Clock::now();
        if (error) return failedRead(error);
        ++requests_;
        const auto& request = parser_->get();
        const std::string target(request.target());
        const std::string path = target.substr(0, target.find('?'));
        if (path == "/api/zelko") {
            if (request.method() != http::verb::post)
                return answer(refusal(http::status::method_not_allowed, Messages::unreadable, Outcome::badRequest));
            return checkRate();
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return answer(refusal(http::status::not_found, Messages::notFound, Outcome::notFound));
        if (path == "/healthz") return answer({http::status::ok, "ok\n", "text/plain", Outcome::operations, true});
        if (path == "/metrics")
            return answer({http::status::ok, state_->metrics.render(), "text/plain; version=0.0.4", Outcome::operations,
                           true});
        if (path == "/readyz") return checkReady();
        answer(refusal(http::status::not_found, Messages::notFound, Outcome::notFound));
    }

    // A read that ended without a whole request.
    void failedRead(beast::error_code error) {
        if (timedOut_) {
            timedOut_ = false;
            // Silence between requests ends the connection without a word;
            // a request begun and not finished in time gets its answer.
            if (waitingForBytes()) return close();
            return answer(refusal(http::status::request_timeout, Messages::tooSlow, Outcome::tooSlow, false));
        }
        if (error == http::error::body_limit)
            return answer(refusal(http::status::payload_too_large, Messages::tooLarge, Outcome::tooLarge, false));
        if (error == http::error::end_of_stream || error == net::error::operation_aborted ||
            error == net::error::connection_reset || error == net::error::eof) {
            // The client left. A body cut short by a client that can still
            // read is answered; a connection that is gone is not.
            if (error == http::error::end_of_stream && parser_->got_some() && !parser_->is_done())
                return answer(refusal(http::status::bad_request, Messages::unreadable, Outcome::badRequest, false));
            return close();
        }
        if (error == http::error::partial_message)
            return answer(refusal(http::status::bad_request, Messages::unreadable, Outcome::badRequest, false));
        answer(refusal(http::status::bad_request, Messages::unreadable, Outcome::badRequest, false));
    }

    bool waitingForBytes() const { return !parser_->got_some() && buffer_.size() == 0; }

    void checkRate() {
        const auto& request = parser_->get();
        const auto forwarded = request.find("X-Forwarded-For");
        const auto value = forwarded == request.end() ? beast::string_view() : forwarded->value();
        client_ = Limits::clientAddress(peer_, std::string_view(value.data(), value.size()),
                                        state_->options.trustedProxies);
        if (state_->options.rate <= 0) return readBody();
        // Counts kept in this process take a moment and are taken here;
        // counts elsewhere are asked for on a thread that may wait.
        if (!state_->counters->waits()) return rateTaken(takeRate());
        net::post(state_->counting, [self = shared_from_this()] {
            const bool allowed = self->takeRate();
            net::dispatch(self->stream_.get_executor(), [self, allowed] { self->rateTaken(allowed); });
        });
    }

    bool takeRate() {
        return state_->take(Limits::rateKey(client_, std::chrono::system_clock::now()), state_->options.rate,
                            Limits::rateLifetime)
            .allowed;
    }

    void rateTaken(bool allowed) {
        if (!allowed) return answer(refusal(http::status::too_many_requests, Messages::rate, Outcome::rate, false));
        readBody();
    }

    void readBody() {
        const auto& request = parser_->get();
        if (const auto expect = request.find(http::field::expect);
            expect != request.end() && beast::iequals(expect->value(), "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
            arm(state_->options.bodyTime);
            http::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code error, std::size_t) {
                if (error) return self->close();
                self->readWholeBody();
            });
            return;
        }
        arm(state_->options.bodyTime);
        readWholeBody();
    }

    void readWholeBody() {
        if (const auto length = parser_->content_length(); length && !parser_->chunked())
            return readAnnouncedBody(static_cast<std::size_t>(*length));
        // Beast reads no more at a time than the buffer has room for, down
        // to 512 bytes: a picture would take hundreds of calls into the
        // kernel. The room is given back once the body is in.
        buffer_.reserve(bodyReadSize);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
    }

    // A body of announced length (the parser has checked it against the
    // limit) is read straight into the bytes the snap keeps: through Beast's
    // buffer and parser, every byte would be copied once more. Its room is
    // made whole at once and not zeroed, so that it is never moved while it
    // fills, and a client that announces a large body and sends little has
    // had little of it touched.
    void readAnnouncedBody(std::size_t length) {
        auto& body = parser_->get().body();
        body.resize(length);
        const std::size_t early = std::min(buffer_.size(), length);
        if (early > 0) std::memcpy(body.data(), buffer_.data().data(), early);
        buffer_.consume(early);
        bodyReceived_ = early;
        nonLetters_ = {};
        nonLetters_.note(std::string_view(body.data(), early), 0);
        readMoreBody();
    }

    void readMoreBody() {
        auto& body = parser_->get().body();
        if (bodyReceived_ == body.size()) {
            bodyRead_ = true;
            return onBody({});
        }
        stream_.socket().async_read_some(
            net::buffer(body.data() + bodyReceived_, body.size() - bodyReceived_),
            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                const std::size_t start = self->bodyReceived_;
                self->bodyReceived_ += bytes;
                if (error) return self->bodyCutShort(error);
                self->nonLetters_.note(std::string_view(self->parser_->get().body().data(), self->bodyReceived_), start);
                self->readMoreBody();
            });
    }

    // A body of announced length that did not come whole is answered as one
    // read by Beast would be: an end of stream mid-body is Beast's partial
    // message.
    void bodyCutShort(beast::error_code error) {
        timer_.cancel();
        parser_->get().body().clear();
        parser_->get().body().shrink_to_fit();
        failedRead(error == net::error::eof ? beast::error_code(http::error::partial_message) : error);
    }

    void onBody(beast::error_code error) {
        timer_.cancel();
        // An idle connection keeps no room for a body it may never send.
        buffer_.shrink_to_fit();
        if (error) return failedRead(error);
        std::shared_ptr<Request::Snap> snap;
        const Request::NonLetters noted = std::exchange(nonLetters_, {});
        try {
            snap = std::make_shared<Request::Snap>(
                Request::decode(std::move(parser_->get().body()), bodyRead_ ? &noted : nullptr));
        } catch (const Fail& fail) {
            return answer(refusal(http::status::bad_request, fail.text(), Outcome::badRequest));
        }
        // Whatever is left of the body goes: a queue of waiting requests
        // should not hold two copies of each picture.
        parser_->get().body().clear();
        parser_->get().body().shrink_to_fit();
        device_ = snap->device;
        if (!state_->admit()) return answer(refusal(http::status::service_unavailable, Messages::busy, Outcome::busy));
        net::post(state_->readers, [self = shared_from_this(), snap] { self->readSnap(*snap); });
    }

    // On a reader thread.
    void readSnap(const Request::Snap& snap) {
        auto& state = *state_;
        Answer result;
        // For the access line only.
        std::string kind;
        std::string reader;
        const std::string dailyKey = Limits::dailyKey(snap.device, std::chrono::system_clock::now());
        const Counters::Take day = state.take(dailyKey, state.options.daily, Limits::dailyLifetime);
        if (!day.allowed) {
            result = refusal(http::status::too_many_requests, Messages::daily(state.options.daily), Outcome::daily);
        } else {
            const auto start = Clock::now();
            state.metrics.readingStarted();
            try {
                const Reader::Result made =
                    Reader::read(snap, state.key, state.options.modelTime, state.cancelReadings.get_token());
                state.metrics.readingMade(made.reading.isChat(), made.source);
                kind = made.reading.isChat() ? "chat" : "text";
                reader = Reader::sourceName(made.source);
                result = reading(made.reading);
            } catch (const Fail& fail) {
                result = refusal(http::status::bad_gateway, fail.text(), Outcome::failed);
            } catch (const Cancelled&) {
                result = refusal(http::status::service_unavailable, Messages::stopping, Outcome::stopping, false);
            } catch (const std::exception& error) {
                AccessLog::event(std::string("reading failed: ") + error.what());
                result = refusal(http::status::bad_gateway, Messages::failed, Outcome::failed);
            }
            state.metrics.readingEnded();
            state.metrics.reading(std::chrono::duration<double>(Clock::now() - start).count());
            // A snap that was not read is not one of the day's.
            if (result.outcome != Outcome::read && state.options.daily > 0 && day.counted)
                state.counters->giveBack(dailyKey);
        }
        state.release();
        net::dispatch(stream_.get_executor(), [self = shared_from_this(), result = std::move(result),
                                               kind = std::move(kind), reader = std::move(reader)]() mutable {
            self->kind_ = std::move(kind);
            self->reader_ = std::move(reader);
            self->answer(std::move(result));
        });
    }

    void checkReady() {
        net::post(state_->counting, [self = shared_from_this()] {
            auto& state = *self->state_;
            const bool reader = Reader::ready(state.key);
            const bool store = !state.options.redis || state.counters->reachable();
            const nlohmann::json body = {{"ready", reader && store && !state.stopping},
                                         {"reader", reader ? "present" : "missing"},
                                         {"counters", !state.options.redis ? "in process" : store ? "redis" : "redis unreachable"}};
            Answer result{reader && store && !state.stopping ? http::status::ok : http::status::service_unavailable,
                          body.dump(), "application/json", Outcome::operations, true};
            net::dispatch(self->stream_.get_executor(),
                          [self, result = std::move(result)]() mutable { self->answer(std::move(result)); });
        });
    }

    void answer(Answer result) {
        const unsigned version = parser_ && parser_->get().version() ? parser_->get().version() : 11;
        auto response = std::make_shared<http::response<http::string_body>>(result.status, version);
        response->set(http::field::server, "zelko-server");
        response->set(http::field::content_type, result.contentType);
        response->set(http::field::cache_control, "no-store");
        response->body() = std::move(result.body);
        const bool keep = result.reusable && !state_->stopping && parser_ && (parser_->is_done() || bodyRead_) &&
                          parser_->keep_alive();
        response->keep_alive(keep);
        response->prepare_payload();
        if (parser_ && parser_->get().method() == http::verb::head) response->body().clear();

        AccessLog::Entry entry;
        entry.when = std::chrono::system_clock::now();
        entry.client = client_.empty() ? peer_ : client_;
        if (parser_ && parser_->got_some()) {
            entry.method = std::string(parser_->get().method_string());
            entry.target = std::string(parser_->get().target());
        }
        entry.status = static_cast<unsigned>(result.status);
        entry.outcome = outcomeName(result.outcome);
        entry.kind = kind_;
        entry.reader = reader_;
        entry.bytesIn = parser_ && parser_->content_length() ? static_cast<std::size_t>(*parser_->content_length()) : 0;
        entry.bytesOut = response->body().size();
        entry.device = device_;
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        entry.seconds = seconds;
        state_->metrics.request(result.outcome, seconds);

        // A client that stops reading cannot keep the connection for ever.
        arm(state_->options.bodyTime);
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keep, entry](beast::error_code error, std::size_t) {
                              self->timer_.cancel();
                              AccessLog::write(entry);
                              if (error) return self->close();
                              if (!keep) return self->lingerClose();
                              self->readHeader();
                          });
    }

    void close() {
        timer_.cancel();
        registerIdle(false);
        beast::error_code ignored;
        // Half-close first, so that a client still sending gets our answer
        // rather than a reset.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    // Closes after an answer that was sent before the request was read to
    // its end (too large, too slow, turned away): our side is shut, and
    // whatever the client still sends is read and dropped for a moment, since
    // closing on unread bytes would reset the connection and could destroy
    // the answer before the client reads it.
    void lingerClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drained_ = 0;
        timer_.expires_after(std::chrono::seconds(2));
        timer_.async_wait([weak = weak_from_this()](beast::error_code error) {
            if (error) return;
            if (auto self = weak.lock()) self->close();
        });
        drain();
    }

    void drain() {
        scratch_.resize(64 * 1024);
        stream_.socket().async_read_some(
            net::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                self->drained_ += bytes;
                if (error || self->drained_ > 16 * 1024 * 1024) return self->close();
                self->drain();
            });
    }

    // A time limit for the step that starts now: when it passes, the
    // socket's operations are cancelled (not the socket closed), so that a
    // late request can still be told why.
    void arm(std::chrono::seconds limit) {
        timedOut_ = false;
        timer_.expires_after(limit);
        timer_.async_wait([weak = weak_from_this()](beast::error_code error) {
            if (error) return;
            if (auto self = weak.lock()) {
                self->timedOut_ = true;
                beast::error_code ignored;
                self->stream_.socket().cancel(ignored);
            }
        });
    }

    void registerIdle(bool idle) {
        std::lock_guard guard(state_->sessionsMutex);
        if (!idle) {
            state_->idleClosers.erase(this);
            return;
        }
        state_->idleClosers[this] = [weak = weak_from_this(), executor = stream_.get_executor()] {
            net::dispatch(executor, [weak] {
                if (auto self = weak.lock()) self->closeIfIdle();
            });
        };
    }

    beast::tcp_stream stream_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<AppendedBody>> parser_;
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

}  // namespace

void Server::State::startSession(tcp::socket socket) {
    std::make_shared<Session>(std::move(socket), *this)->start();
}

void Server::State::accept() {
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
    if (stopping.exchange(true)) return;
    AccessLog::event("stopping: no new connections; finishing the requests in hand");
    beast::error_code ignored;
    signals.cancel(ignored);
    // Connections the kernel has already accepted for us are served like
    // any other: their clients have sent, or are sending, a request.
    acceptor.non_blocking(true, ignored);
    for (;;) {
        tcp::socket socket(net::make_strand(io));
        beast::error_code error;
        acceptor.accept(socket, error);
        if (error) break;
        startSession(std::move(socket));
    }
    acceptor.close(ignored);
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard guard(sessionsMutex);
        for (auto& [session, closer] : idleClosers) closers.push_back(closer);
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
    if (sessions == 0) drainTimer.cancel();
}

void Server::State::sessionEnded() {
    if (--sessions == 0 && stopping && !finished) net::post(control, [this] {
        if (sessions == 0) drainTimer.cancel();
    });
}

Server::Server(Options options, std::optional<std::string> key, std::unique_ptr<Counters> counters)
    : state_(std::make_unique<State>(std::move(options), std::move(key), std::move(counters))) {
    auto& state = *state_;
    const tcp::endpoint endpoint(net::ip::make_address(state.options.host), state.options.port);
    state.acceptor.open(endpoint.protocol());
    state.acceptor.set_option(net::socket_base::reuse_address(true));
    state.acceptor.bind(endpoint);
    state.acceptor.listen(net::socket_base::max_listen_connections);
}

Server::~Server() {
    state_->readers.join();
    state_->counting.join();
}

std::uint16_t Server::port() const { return state_->acceptor.local_endpoint().port(); }

Metrics& Server::metrics() { return state_->metrics; }

void Server::run() {
    auto& state = *state_;
    state.signals.async_wait([&state](beast::error_code error, int) {
        if (!error) state.beginStop();
    });
    state.accept();
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < state.options.ioThreads; ++index) threads.emplace_back([&state] { state.io.run(); });
    state.io.run();
    for (auto& thread : threads) thread.join();
    // Readings cut off by the drain time end on their own (their requests
    // were cancelled); wait for their threads.
    state.cancelReadings.request_stop();
    state.readers.join();
    state.counting.join();
    state.finished = true;
    {
        std::lock_guard guard(state.sessionsMutex);
        state.idleClosers.clear();
    }
    AccessLog::event("stopped");
}

void Server::stop() {
    net::post(state_->control, [&state = *state_] { state.beginStop(); });
}

}  // namespace zelko::Server
