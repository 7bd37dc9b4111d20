// The desktop program's own server reader (Remote::read, with
// ZELKO_ENDPOINT) against the real zelko-server on loopback, which reads
// with loopback fakes of the vision model and the web translator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AccessLog.h"
#include "support/FakePlatform.h"
#include "Messages.h"
#include "base/Fail.h"
#include "readers/Remote.h"
#include "ServerFixture.h"

namespace zelko {
namespace {

using nlohmann::json;
using test::Reply;

const std::string key = "sk-server-secret-0123456789";

class ServerClient : public ::testing::Test, public test::ServerTest {
protected:
    platform::FakePlatform platform;
};

TEST_F(ServerClient, AReadingComesBackFromTheVisionModel) {
    vision->enqueue(Reply::json(test::completion(test::chatReading)));
    test::ServerProcess server({}, environment(key), home.path());
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url());
    const std::string modelChats = R"(zelko_readings_total{kind="chat",reader="model"})";
    EXPECT_EQ(test::metric(server.url("/metrics"), modelChats), 0);

    EXPECT_EQ(Remote::read(platform, png), Reading::decode(test::chatReading));
    EXPECT_EQ(test::metric(server.url("/metrics"), modelChats), 1);
    for (const char* other : {R"(zelko_readings_total{kind="text",reader="model"})",
                              R"(zelko_readings_total{kind="chat",reader="free"})",
                              R"(zelko_readings_total{kind="chat",reader="layout"})"})
        EXPECT_EQ(test::metric(server.url("/metrics"), other), 0) << other;

    // The model got the client's JPEG as it was sent, with the server's key.
    ASSERT_EQ(vision->count(), 1u);
    const auto request = vision->received()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
    const json sent = json::parse(request.body);
    const std::string url = sent.at("messages")[1].at("content")[0].at("image_url").at("url");
    EXPECT_EQ(url, "data:image/jpeg;base64," + imageBase64);
    EXPECT_EQ(translator.count(), 0u);

    // One access line, with the device hashed; neither the key nor the
    // image nor the device anywhere in what the server wrote.
    server.process().stop(SIGTERM);
    const std::string written = server.process().output() + server.process().errors();
    const std::string device = platform.strings.at("deviceID");
    EXPECT_EQ(written.find(key), std::string::npos);
    EXPECT_EQ(written.find(device), std::string::npos);
    EXPECT_EQ(written.find(imageBase64.substr(0, 40)), std::string::npos);
    // One line for the reading; the rest are the test's own /metrics calls.
    std::vector<std::string> lines;
    for (const std::string& line : test::lines(server.process().output()))
        if (line.find(" path=/metrics ") == std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("path=/api/zelko status=200 outcome=read kind=chat reader=model "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("device=" + Server::AccessLog::deviceHash(device)), std::string::npos) << lines[0];
}

// The model answering badly in any way, or no key at all: the free reader
// on the server reads the snap, and the answer looks the same.
TEST_F(ServerClient, TheFreeReaderReadsWhenTheModelCannot) {
    struct Case {
        std::string name;
        std::optional<std::string> key;
        std::vector<Reply> replies;  // one per model attempt
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"model answers 500", key, {Reply::json(R"({"error":"down"})", 500), Reply::json(R"({"error":"down"})", 500)}, {}},
        {"model answers garbage", key, {Reply::text("<html>oops</html>"), Reply::text("\xff\xfe not json")}, {}},
        {"model resets", key, {Reply::reset(), Reply::reset()}, {}},
        {"model hangs", key, {Reply::silence(), Reply::silence()}, {"--model-time", "4"}},
        {"no key", std::nullopt, {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (const Reply& reply : row.replies) vision->enqueue(reply);
        translator.enqueue(Reply::json(test::translation()));
        test::ServerProcess server(row.arguments, environment(row.key), home.path());
        test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url());

        const std::string freeTexts = R"(zelko_readings_total{kind="text",reader="free"})";
        EXPECT_EQ(test::metric(server.url("/metrics"), freeTexts), 0);

        const Reading reading = Remote::read(platform, png);
        EXPECT_EQ(reading.kind, "text");
        ASSERT_EQ(reading.items.size(), 1u);
        EXPECT_EQ(reading.items[0].english, "Hello");
        EXPECT_NE(reading.items[0].original.find("שלום"), std::string::npos) << reading.items[0].original;
        // Counted as the free reader's, never the model's.
        EXPECT_EQ(test::metric(server.url("/metrics"), freeTexts), 1);
        EXPECT_EQ(test::metric(server.url("/metrics"), R"(zelko_readings_total{kind="text",reader="model"})"), 0);
        EXPECT_EQ(server.process().stop(SIGTERM), 0);
        const std::string written = server.process().output();
        EXPECT_NE(written.find("path=/api/zelko status=200 outcome=read kind=text reader=free "), std::string::npos)
            << written;
    }
    EXPECT_EQ(translator.count(), cases.size());
}

// The server keeps its connections to the model from one reading to the
// next (Http::keepConnections, which only it calls). Here this test is the
// client that keeps them, and the server, which keeps connections alive,
// counts how many are open.
TEST_F(ServerClient, KeptConnectionsAreUsedAgainByLaterRequests) {
    test::ServerProcess server({}, environment(key), home.path());
    Http::keepConnections();
    Http::Request health;
    health.url = server.url("/healthz");
    health.method = "GET";
    for (int index = 0; index < 3; ++index) EXPECT_EQ(Http::send(health).status, 200);
    // The three requests' one kept connection, and this one.
    const auto reply = test::rawExchange(server.port(), "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(reply.body.find("\nzelko_open_connections 2\n"), std::string::npos) << reply.body;
    EXPECT_EQ(server.process().stop(SIGTERM), 0);
}

// Requests written back to back on one connection, the next one's bytes
// arriving with the end of a picture: each is answered, in order.
TEST_F(ServerClient, OneConnectionCarriesRequestsSentBackToBack) {
    vision->enqueue(Reply::json(test::completion(test::chatReading)));
    vision->enqueue(Reply::json(test::completion(test::chatReading)));
    test::ServerProcess server({}, environment(key), home.path());
    const auto request = [&](int device) {
        const std::string text = body(test::deviceNumber(device));
        return "POST /api/zelko HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(text.size()) + "\r\n\r\n" + text;
    };
    const auto reply = test::rawExchange(
        server.port(), request(1) + request(2) + "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.closed);
    const auto count = [&](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = reply.body.find(text); at != std::string::npos; at = reply.body.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count(R"({"ok":true,"reading":)"), 2u) << reply.body;
    EXPECT_EQ(count("HTTP/1.1 200 OK"), 2u) << reply.body;
    EXPECT_TRUE(reply.body.ends_with("\r\n\r\nok\n")) << reply.body;
    EXPECT_EQ(vision->count(), 2u);
}

TEST_F(ServerClient, EveryRefusalReachesThePersonAsTheServersOwnWords) {
    vision->enqueue(Reply::json(test::completion(test::chatReading)));
    test::ServerProcess server({"--daily", "1"}, environment(key), home.path());
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url());
    const auto failure = [&]() -> std::string {
        try {
            Remote::read(platform, png);
            return "a reading";
        } catch (const Fail& fail) {
            return fail.text();
        }
    };
    EXPECT_EQ(failure(), "a reading");
    EXPECT_EQ(failure(), Server::Messages::daily(1));
    platform.strings["deviceID"] = "Hand Set Value";
    EXPECT_EQ(failure(), Server::Messages::badDevice);
    // The answer names no reader: two members when it reads, two when not.
    platform.strings["deviceID"] = test::deviceNumber(1);
    vision->enqueue(Reply::json(test::completion(test::chatReading)));
    const auto answer = json::parse(post(server.url(), body(test::deviceNumber(2))).body);
    EXPECT_EQ(answer.size(), 2u);
    EXPECT_TRUE(answer.contains("ok") && answer.contains("reading"));
}

}  // namespace
}  // namespace zelko
