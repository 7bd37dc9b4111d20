// One connection's reading, time limits, keep-alive and answers: see
// Session.h.
#include "Session.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "AccessLog.h"
#include "Limits.h"
#include "Messages.h"
#include "Operations.h"
#include "base/Fail.h"
#include "Routing.h"
#include "SnapReading.h"

namespace zelko::Server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// Headers are small; a request whose headers pass this is no client of ours.
constexpr std::uint32_t largestHeader = 16 * 1024;
// The most Beast reads in one call.
constexpr std::size_t bodyReadSize = 64 * 1024;

}  // namespace

Session::Session(tcp::socket socket, Server::State& state)
    : stream_(std::move(socket)), timer_(stream_.get_executor()), state_(&state) {
    beast::error_code error;
    const auto endpoint = stream_.socket().remote_endpoint(error);
    peer_ = error ? std::string("-") : endpoint.address().to_string();
    // An answer is one small write: send it at once.
    stream_.socket().set_option(tcp::no_delay(true), error);
    ++state_->sessions;
    state_->metrics.connectionOpened();
}

Session::~Session() {
    state_->busy(this);
    state_->metrics.connectionClosed();
    state_->sessionEnded();
}

void Session::start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void Session::closeIfIdle() {
    if (waitingForRequest_ && requests_ > 0 && buffer_.size() == 0) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }
}

void Session::readHeader() {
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

void Session::onHeader(beast::error_code error) {
    timer_.cancel();
    waitingForRequest_ = false;
    registerIdle(false);
    started_ = Clock::now();
    if (error) return failedRead(error);
    ++requests_;
    const auto& request = parser_->get();
    switch (route(request.method(), std::string_view(request.target().data(), request.target().size()))) {
    case Route::snap:
        return checkRate();
    case Route::wrongMethod:
        return answer(refusal(http::status::method_not_allowed, Messages::unreadable, Outcome::badRequest));
    case Route::health:
        return answer(Operations::health());
    case Route::metrics:
        return answer(Operations::figures(state_->metrics));
    case Route::ready:
        return checkReady();
    case Route::notFound:
        break;
    }
    answer(refusal(http::status::not_found, Messages::notFound, Outcome::notFound));
}

// A read that ended without a whole request.
void Session::failedRead(beast::error_code error) {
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

bool Session::waitingForBytes() const { return !parser_->got_some() && buffer_.size() == 0; }

void Session::checkRate() {
    const auto& request = parser_->get();
    const auto forwarded = request.find("X-Forwarded-For");
    const auto value = forwarded == request.end() ? beast::string_view() : forwarded->value();
    client_ = Limits::clientAddress(peer_, std::string_view(value.data(), value.size()), state_->options.trustedProxies);
    if (!state_->admission.rateLimited()) return readBody();
    // Counts kept in this process take a moment and are taken here;
    // counts elsewhere are asked for on a thread that may wait.
    if (!state_->admission.countsWait()) return rateTaken(takeRate());
    net::post(state_->counting, [self = shared_from_this()] {
        const bool allowed = self->takeRate();
        net::dispatch(self->stream_.get_executor(), [self, allowed] { self->rateTaken(allowed); });
    });
}

bool Session::takeRate() { return state_->admission.withinRate(client_, std::chrono::system_clock::now()); }

void Session::rateTaken(bool allowed) {
    if (!allowed) return answer(refusal(http::status::too_many_requests, Messages::rate, Outcome::rate, false));
    readBody();
}

// Asking Redis whether it answers may wait: it is asked on the counting
// pool, and the answer comes back on the session's strand.
void Session::checkReady() {
    net::post(state_->counting, [self = shared_from_this()] {
        auto& state = *self->state_;
        Answer result = Operations::ready(
            Operations::readiness(state.key, state.options.redis.has_value(), *state.counters, state.stopping));
        net::dispatch(self->stream_.get_executor(),
                      [self, result = std::move(result)]() mutable { self->answer(std::move(result)); });
    });
}

void Session::readBody() {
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

void Session::readWholeBody() {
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
void Session::readAnnouncedBody(std::size_t length) {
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

void Session::readMoreBody() {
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
void Session::bodyCutShort(beast::error_code error) {
    timer_.cancel();
    parser_->get().body().clear();
    parser_->get().body().shrink_to_fit();
    failedRead(error == net::error::eof ? beast::error_code(http::error::partial_message) : error);
}

void Session::onBody(beast::error_code error) {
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
    if (!state_->admission.enter())
        return answer(refusal(http::status::service_unavailable, Messages::busy, Outcome::busy));
    net::post(state_->readers, [self = shared_from_this(), snap] {
        SnapAnswer result = readSnap(*self->state_, *snap);
        self->state_->admission.leave();
        net::dispatch(self->stream_.get_executor(), [self, result = std::move(result)]() mutable {
            self->kind_ = std::move(result.kind);
            self->reader_ = std::move(result.reader);
            self->answer(std::move(result.answer));
        });
    });
}

void Session::answer(Answer result) {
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

void Session::close() {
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
void Session::lingerClose() {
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

void Session::drain() {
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
void Session::arm(std::chrono::seconds limit) {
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

void Session::registerIdle(bool idle) {
    if (!idle) return state_->busy(this);
    state_->idle(this, [weak = weak_from_this(), executor = stream_.get_executor()] {
        net::dispatch(executor, [weak] {
            if (auto self = weak.lock()) self->closeIfIdle();
        });
    });
}

}  // namespace zelko::Server
