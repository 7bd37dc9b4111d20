// The HTTP client against the loopback server: what goes on the wire, what
// comes back, and the two ways a request ends early (idle time-out, stop).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/Http.h"
#include "support/FakeHttpServer.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::FakeHttpServer;
using test::Received;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Builds the request most tests send. It sets no method, so the tests rely on the default being
// POST. The server must outlive the request's use, because the URL points at it.
Http::Request post(const FakeHttpServer& server, std::string body = "q=1",
                   std::chrono::milliseconds idle = 5s) {
    Http::Request request;
    request.url = server.url("/echo?x=1");
    request.headers = {{"Content-Type", "text/plain"}};
    request.body = std::move(body);
    request.idleTimeout = idle;
    return request;
}

std::vector<std::string> headerNames(const Received& request) {
    std::vector<std::string> names;
    // The binding copies each pair, so lowering the name leaves the recorded request as it was.
    // Header names are case-insensitive, which is why the tests compare them in lower case.
    for (auto [name, value] : request.headers) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.push_back(name);
    }
    return names;
}

// A condition for waitUntil. It looks at the first request only and stays false while none has
// arrived.
bool clientLeft(const std::vector<Received>& all) { return !all.empty() && all.front().clientLeft.has_value(); }

// Checks the exact set of headers on the wire, so a header that libcurl adds by itself, such as
// Accept or Expect, fails the test.
TEST(Http, SendsOnlyTheCallersHeadersAndTheBodyWhole) {
    FakeHttpServer server;
    server.enqueue(Reply::json(R"({"ok":true})", 201));
    // Large enough that libcurl would normally ask "Expect: 100-continue".
    const std::string body(2 * 1024 * 1024 + 7, 'b');
    auto request = post(server, body);
    request.headers.emplace_back("X-Token", "abc");

    const auto response = Http::send(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/echo?x=1");
    EXPECT_EQ(received[0].body, body);
    EXPECT_THAT(headerNames(received[0]), UnorderedElementsAre("host", "content-type", "content-length", "x-token"));
    EXPECT_EQ(received[0].header("Content-Type"), "text/plain");
    EXPECT_EQ(received[0].header("X-Token"), "abc");
}

// A body given as parts arrives as one, also when a redirect makes libcurl
// rewind it and send it again.
TEST(Http, BodyPartsArriveJoinedAndAgainAfterARedirect) {
    FakeHttpServer server;
    // Status 307 obliges the client to repeat the same method and body at the new address. A 303
    // would turn the request into a GET and never exercise the second sending.
    Reply moved = Reply::text("moved", 307);
    moved.headers.push_back({"Location", server.url("/again")});
    server.enqueue(moved);
    server.enqueue(Reply::json(R"({"ok":true})"));
    const std::string picture(1024 * 1024 + 3, 'p');
    auto request = post(server, "");
    // The empty second part must not be taken for the end of the body: the picture and the closing
    // brace still have to follow it.
    request.bodyParts = {"{\"image\":\"", "", picture, "\"}"};

    const auto response = Http::send(request);

    EXPECT_EQ(response.status, 200);
    const std::string whole = "{\"image\":\"" + picture + "\"}";
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].target, "/again");
    for (const auto& one : received) {
        EXPECT_EQ(one.body.size(), whole.size());
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte
        // each.
        EXPECT_TRUE(one.body == whole);
        // The length is the sum over the parts: 10 + 0 + 1048579 + 2 = 1048591 bytes, the same for
        // the first sending and the one after the redirect.
        EXPECT_EQ(one.header("Content-Length"), std::to_string(whole.size()));
    }
}

// A GET built without post(): Host is the only header allowed, so neither Content-Type nor
// Content-Length may appear.
TEST(Http, GetSendsNoBodyAndNoContentHeaders) {
    FakeHttpServer server;
    server.enqueue(Reply::text("plain"));
    Http::Request request;
    request.url = server.url("/status");
    request.method = "GET";

    const auto response = Http::send(request);

    EXPECT_EQ(response.body, "plain");
    EXPECT_EQ(response.contentType, "text/plain; charset=utf-8");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_THAT(headerNames(received[0]), ElementsAre("host"));
}

// send throws for transport trouble only. An HTTP failure status comes back as an ordinary
// response, and judging it is left to the caller.
TEST(Http, AnyStatusIsAResponseNotAnError) {
    struct Case {
        int status;
        std::string body;
    };
    for (const Case& scripted : {Case{404, "<html>missing</html>"}, Case{500, ""}, Case{503, "busy"}, Case{204, ""}}) {
        SCOPED_TRACE(scripted.status);
        FakeHttpServer server;
        server.enqueue(Reply::text(scripted.body, scripted.status));
        const auto response = Http::send(post(server));
        EXPECT_EQ(response.status, scripted.status);
        EXPECT_EQ(response.body, scripted.body);
    }
}

TEST(Http, ReturnsAHugeBodyWholeButRefusesOneBeyondTheLimit) {
    std::string huge(24 * 1024 * 1024, '\0');
    // The running alphabet makes a lost or misplaced stretch visible unless it is shifted by a
    // multiple of 26, which a body of one repeated letter would not show.
    for (size_t at = 0; at < huge.size(); ++at) huge[at] = static_cast<char>('a' + at % 26);
    FakeHttpServer server;
    server.enqueue(Reply::text(huge));
    server.enqueue(Reply::text(std::string(5000, 'x')));

    EXPECT_EQ(Http::send(post(server)).body, huge);

    auto limited = post(server);
    // The second queued reply has 5000 bytes, five times this limit. It must end in an error, not
    // in a body cut to 1000 bytes.
    limited.maxResponseBytes = 1000;
    try {
        Http::send(limited);
        FAIL() << "a body beyond the limit was accepted";
    } catch (const Http::Error& error) {
        EXPECT_STREQ(error.what(), "reply larger than 1000 bytes");
    }
}

TEST(Http, TransportFailuresAreErrorsWithLibcurlsWords) {
    std::string refusedUrl;
    {
        // This server lives only inside these braces. Its URL outlives it, so the first case
        // connects to a port where nobody listens any more.
        FakeHttpServer gone;
        refusedUrl = gone.url("/");
    }
    FakeHttpServer resetting;
    resetting.enqueue(Reply::reset());
    for (const std::string& url : {refusedUrl, resetting.url("/")}) {
        SCOPED_TRACE(url);
        Http::Request request;
        request.url = url;
        try {
            Http::send(request);
            FAIL() << "no error";
        } catch (const Http::Cancelled&) {
            FAIL() << "a transport failure was reported as a cancellation";
        } catch (const Http::Error& error) {
            EXPECT_NE(std::string(error.what()), "");
        }
    }
    // One request reached the resetting server, so send did not try again by itself after the
    // connection broke.
    EXPECT_EQ(resetting.count(), 1u);
}

// The idle time-out counts silence, wherever in the exchange it falls.
TEST(Http, IdleTimeoutEndsATransferThatGoesSilent) {
    const std::string body = R"([[["never finished"]]])";
    struct Case {
        const char* name;
        Reply reply;
    };
    // The three rows fall silent before the headers, between headers and body, and within the
    // body. All must end with the same message, so the time-out cannot depend on how far the reply
    // got.
    const Case cases[] = {
        {"no answer at all", Reply::silence()},
        {"headers, then nothing", Reply::json(body).stallAfterBytes(0)},
        {"half the body, then nothing", Reply::json(body).stallAfterBytes(body.size() / 2)},
    };
    for (const Case& scripted : cases) {
        SCOPED_TRACE(scripted.name);
        FakeHttpServer server;
        server.enqueue(scripted.reply);
        try {
            Http::send(post(server, "q=1", 300ms));
            FAIL() << "a silent transfer succeeded";
        } catch (const Http::Error& error) {
            EXPECT_STREQ(error.what(), "timed out: no data for 0.30s");
        }
        // The server has to see the connection close. Otherwise a timed-out request would go on
        // holding its socket.
        EXPECT_TRUE(server.waitUntil(clientLeft, 2s)) << "the connection was left open";
    }
}

TEST(Http, IdleTimeoutLetsASlowButSteadyReplyFinish) {
    // The body has 33 bytes, so pieces of 33 / 3 + 1 = 12 bytes go out as 12, 12 and 9.
    const std::string body = R"([[["slow but steady"]],null,"iw"])";
    FakeHttpServer server;
    // The headers 350 ms after the request, then a third of the body every
    // 350 ms: 1.4 s in all, more than twice the 600 ms idle time-out, but
    // never 600 ms of silence, counting the headers as data.
    server.enqueue(Reply::json(body).after(350ms).trickle(body.size() / 3 + 1, 350ms));
    const auto started = Clock::now();

    const auto response = Http::send(post(server, "q=1", 600ms));

    EXPECT_EQ(response.body, body);
    // 1200 ms is twice the idle time-out. A limit on the whole transfer would have ended the
    // request long before this.
    EXPECT_GT(Clock::now() - started, 1200ms);
}

TEST(Http, StopEndsARequestInFlightWithoutWaitingForTheTimeout) {
    FakeHttpServer server;
    server.enqueue(Reply::silence());
    std::stop_source stop;
    // The stop comes once the request has sat at the server for a moment, so
    // the client is waiting for the reply, not still sending.
    Clock::time_point stopped;
    std::jthread stopper([&] {
        // Without a request within 5 s no stop is made, and send then ends by its own 30 s
        // time-out with an error other than Cancelled.
        if (!server.waitForCount(1, 5s)) return;
        std::this_thread::sleep_for(300ms);
        // The time is stored before the stop is requested, so it is already written when send sees
        // the stop and the main thread reads it.
        stopped = Clock::now();
        stop.request_stop();
    });

    EXPECT_THROW(Http::send(post(server, "q=1", 30s), stop.get_token()), Http::Cancelled);

    // Measured from the stop, not from the start. The 2 s bound lies far below the 30 s idle
    // time-out, so only the stop can have ended the request in time.
    EXPECT_LT(Clock::now() - stopped, 2s);
    EXPECT_TRUE(server.waitUntil(clientLeft, 2s)) << "the cancelled request kept its connection";
}

TEST(Http, StopRequestedBeforehandSendsNothing) {
    FakeHttpServer server;
    std::stop_source stop;
    stop.request_stop();

    EXPECT_THROW(Http::send(post(server), stop.get_token()), Http::Cancelled);

    // An absence can only be watched for a while: for 200 ms no request may arrive.
    EXPECT_FALSE(server.waitForCount(1, 200ms));
}

TEST(Http, ConcurrentRequestsEachGetTheirOwnReply) {
    // A handler replaces the queue here because the order of arrival is not known. It echoes each
    // body, so a mixed-up reply shows, and the 50 ms delay lets the requests overlap.
    FakeHttpServer server([](const Received& request) { return Reply::text(request.body).after(50ms); });
    std::vector<std::string> answers(8);
    {
        // Leaving the inner block joins the threads before the answers are read. Each thread
        // writes only its own element of a vector that never grows, so no lock is needed. The
        // index is captured by value because the loop goes on changing it.
        std::vector<std::jthread> senders;
        for (size_t at = 0; at < answers.size(); ++at)
            senders.emplace_back([&, at] { answers[at] = Http::send(post(server, "n=" + std::to_string(at))).body; });
    }
    for (size_t at = 0; at < answers.size(); ++at) EXPECT_EQ(answers[at], "n=" + std::to_string(at));
}

// The fake itself: tests end by destroying it while replies are still
// scheduled, and that must neither hang nor leave a client waiting.
TEST(FakeHttpServer, StopsPromptlyWhileAReplyIsStillScheduled) {
    auto server = std::make_unique<FakeHttpServer>();
    server->enqueue(Reply::json("late").after(60s));
    std::exception_ptr outcome;
    std::jthread client([&] {
        try {
            // An exception that left the thread's function would end the program, so it is kept
            // and examined after the join.
            Http::send(post(*server, "q=1", 30s));
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    // Once the request has arrived, post() has finished reading the server's URL, so the server
    // can be destroyed without pulling it from under the client thread.
    ASSERT_TRUE(server->waitForCount(1, 5s));
    const auto started = Clock::now();

    server.reset();
    // The join has to come before outcome is read, as the client thread writes it.
    client.join();

    EXPECT_LT(Clock::now() - started, 2s);
    ASSERT_TRUE(outcome) << "the client got an answer from a stopped server";
    EXPECT_THROW(std::rethrow_exception(outcome), Http::Error);
}

// The limit counts bytes of the body, not of the excerpt. A character cut by it becomes U+FFFD,
// which takes three bytes: 119 letters and half a shin give 122 bytes for a limit of 120.
TEST(Http, BodyExcerptKeepsWholeCharactersAndMarksBrokenOnes) {
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string shin = "\xD7\xA9";  // a two-byte Hebrew letter
    struct Case {
        std::string body;
        size_t bytes;
        std::string excerpt;
    };
    // With 118 letters the two bytes of the shin end exactly at 120 and stay whole, and the b
    // after them is dropped. The last row cuts inside its second letter, after 3 of 4 bytes.
    const Case cases[] = {
        {"", 120, ""},
        {"short", 120, "short"},
        {std::string(300, 'h'), 120, std::string(120, 'h')},
        {std::string(118, 'a') + shin + "b", 120, std::string(118, 'a') + shin},
        {std::string(119, 'a') + shin, 120, std::string(119, 'a') + replacement},
        {"ab\xFF" "cd", 120, "ab" + replacement + "cd"},
        {shin + shin, 3, shin + replacement},
    };
    for (const Case& scripted : cases) EXPECT_EQ(Http::bodyExcerpt(scripted.body, scripted.bytes), scripted.excerpt);
}

}  // namespace
}  // namespace zelko
