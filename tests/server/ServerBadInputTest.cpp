// Requests no client of ours sends, over a real socket: each gets its JSON
// answer, and the server keeps serving everyone else. Also a key file that
// is missing or empty.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "ServerFixture.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Reply;

// Sets up a reader that answers each request with the same good completion, so a refusal in these
// tests comes from the request or the server's settings and not from the reader.
class ServerBadInput : public ::testing::Test, public test::ServerTest {
protected:
    ServerBadInput() {
        answerVision([](const test::Received&) { return Reply::json(test::completion(test::chatReading)); });
    }

    // Gives the message only of a proper refusal: a JSON object with ok false. A missing ok counts
    // as true here, and parsing does not throw, so anything else comes back as "no message" with
    // the body, which shows up in the failed comparison.
    std::string messageOf(const std::string& body) {
        const json answer = json::parse(body, nullptr, false);
        if (!answer.is_object() || answer.value("ok", true) || !answer.contains("message")) return "no message: " + body;
        return answer["message"];
    }

    // Sends a good snap to see whether the server still works. Here a missing ok counts as false,
    // the opposite of messageOf, so that an odd answer fails in both.
    bool reads(const test::ServerProcess& server) {
        const json answer = json::parse(post(server.url(), body(test::deviceNumber(9))).body, nullptr, false);
        return answer.is_object() && answer.value("ok", false);
    }
};

TEST_F(ServerBadInput, EveryBadRequestGetsItsAnswerAndTheServerGoesOn) {
    // All requests come from one address, so the rate is switched off; otherwise it could answer
    // in place of the check under test.
    test::ServerProcess server({"--rate", "0"}, environment("sk-key"), home.path());
    const std::string device = test::deviceNumber(1);
    std::string pngBase64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    struct Case {
        std::string name;
        std::string bytes;
        // Whether to end the sending side after the bytes. The body cut short needs it: without
        // the end of the stream the server would go on waiting for the rest.
        bool halfClose;
        int status;
        std::string message;
    };
    // The chunk size 900000 is hexadecimal, 9,437,184 bytes or 9 MiB, and no total is announced,
    // so the limit has to act on what arrives. The nesting case stays at 4 MiB because it must
    // pass the size limit and reach the parser. The plain GET rows ask for Connection: close,
    // since each row expects the connection to end.
    const std::vector<Case> cases = {
        {"9 MiB announced, none of it sent", test::rawPost("", "", 9 * 1024 * 1024), false, 413, Server::Messages::tooLarge},
        {"9 MiB chunked", "POST /api/zelko HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n900000\r\n" +
                              std::string(0x900000, 'a') + "\r\n0\r\n\r\n", false, 413, Server::Messages::tooLarge},
        {"body cut short", test::rawPost(body(device).substr(0, 100), "", body(device).size()), true, 400,
         Server::Messages::unreadable},
        {"not JSON", test::rawPost("image=abc&device=x"), false, 400, Server::Messages::unreadable},
        {"nesting bomb", test::rawPost(std::string(4 * 1024 * 1024, '[')), false, 400, Server::Messages::unreadable},
        {"bad base64", test::rawPost(json{{"image", "!!!!"}, {"type", "image/jpeg"}, {"device", device}}.dump()), false,
         400, Server::Messages::unreadable},
        {"a PNG sent as JPEG",
         test::rawPost(json{{"image", pngBase64}, {"type", "image/jpeg"}, {"device", device}}.dump()), false, 400,
         Server::Messages::notJpeg},
        {"device not a UUID",
         test::rawPost(json{{"image", imageBase64}, {"type", "image/jpeg"}, {"device", "42"}}.dump()), false, 400,
         Server::Messages::badDevice},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n", false, 400, Server::Messages::unreadable},
        {"headers past 16 KiB", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(20000, 'x') + "\r\n\r\n",
         false, 400, Server::Messages::unreadable},
        {"another path", "GET /api/other HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, 404,
         Server::Messages::notFound},
        {"GET on the snap path", "GET /api/zelko HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, 405,
         Server::Messages::unreadable},
    };
    // The rows share one server, so damage done by one also shows in those after it.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const test::RawReply reply = test::rawExchange(server.port(), row.bytes, row.halfClose);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(messageOf(reply.body), row.message);
        EXPECT_TRUE(reply.closed);
    }
    EXPECT_TRUE(reads(server));
    // The client's own HTTP stack sending a 9 MiB body whole also reads the
    // answer, which comes before the body is read.
    const auto large = post(server.url(), std::string(9 * 1024 * 1024, 'a'));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(messageOf(large.body), Server::Messages::tooLarge);
    EXPECT_TRUE(reads(server));
}

// Opens a connection and sends `head`, then the first bytes of `rest` one a
// second until the server answers; returns the answer's raw text.
std::string trickle(std::uint16_t port, const std::string& head, const std::string& rest) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
    ::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
    // This timeout sets the pace: recv waits up to a second for an answer before the next byte
    // goes out.
    timeval second{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    std::string received;
    char buffer[4096];
    // At most 120 bytes, so a server that never cuts the client off fails the test after about two
    // minutes instead of hanging it.
    for (size_t at = 0; at < rest.size() && at < 120; ++at) {
        ::send(socket, rest.data() + at, 1, MSG_NOSIGNAL);
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count > 0) received.append(buffer, static_cast<size_t>(count));
        // Zero means the server closed the connection; a timeout gives -1 and the loop goes on.
        if (count == 0 || received.find("\r\n\r\n") != std::string::npos) break;
    }
    // Collects the rest of the answer until the server closes or a second passes in silence.
    for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(count));
    ::close(socket);
    return received;
}

TEST_F(ServerBadInput, AByteASecondClientIsCutOffAndTheOthersAreServed) {
    // A byte each second keeps the connection active, so the 3 seconds must cover the headers or
    // the body as a whole; a limit restarted by each byte would not fire.
    test::ServerProcess server({"--header-timeout", "3", "--body-timeout", "3", "--rate", "0"}, environment("sk-key"),
                               home.path());
    const std::string request = test::rawPost(body(test::deviceNumber(1)));
    // The 4 takes in the blank line, so the first client sends complete headers at once and
    // trickles only the body, while the second trickles from the first header byte.
    const size_t headEnd = request.find("\r\n\r\n") + 4;
    std::string slowBody;
    std::string slowHeaders;
    std::thread bodyClient([&] { slowBody = trickle(server.port(), request.substr(0, headEnd), request.substr(headEnd)); });
    std::thread headerClient([&] { slowHeaders = trickle(server.port(), "", request); });
    // While both trickle, everyone else is served.
    for (int index = 0; index < 3; ++index) EXPECT_TRUE(reads(server));
    // The threads write into the two strings, which may be read only after both joins.
    bodyClient.join();
    headerClient.join();
    for (const std::string* answer : {&slowBody, &slowHeaders}) {
        EXPECT_EQ(answer->substr(0, 12), "HTTP/1.1 408");
        const size_t end = answer->find("\r\n\r\n");
        // Stops here because npos + 4 wraps round to 3, and the check below would read from the
        // middle of the status line.
        ASSERT_NE(end, std::string::npos) << *answer;
        EXPECT_EQ(messageOf(answer->substr(end + 4)), Server::Messages::tooSlow);
    }
    EXPECT_TRUE(reads(server));
}

TEST_F(ServerBadInput, AKeyFileThatCannotServeStopsTheStartWithAClearError) {
    const auto missing = (home.path() / "missing.key").string();
    const auto empty = (home.path() / "empty.key").string();
    // Only white space, which has to count as no key.
    test::writeFile(empty, "\n  \n");
    struct Case {
        std::string file;
        std::string error;
    };
    for (const Case& row : {Case{missing, "cannot read the key file " + missing}, Case{empty, "the key file " + empty + " holds no key"}}) {
        SCOPED_TRACE(row.file);
        test::ChildProcess refused(test::serverProgram(), {"--listen", "127.0.0.1:0", "--key-file", row.file},
                                   environment(std::nullopt), home.path(), "refused");
        // A server still running after 60 seconds gives no value, which also differs from 2.
        EXPECT_EQ(refused.waitForExit(60), 2);
        EXPECT_NE(refused.errors().find(row.error), std::string::npos) << refused.errors();
        // Told so, it runs on the free reader alone.
        test::ServerProcess freeOnly({"--key-file", row.file, "--free-only"}, environment(std::nullopt), home.path(), "free");
        EXPECT_NE(freeOnly.port(), 0);
        // Checked here because the destructor does not judge the status of a server the test
        // stopped itself.
        EXPECT_EQ(freeOnly.process().stop(SIGTERM), 0);
    }
    // A key in the file is used, and written nowhere.
    const auto good = (home.path() / "good.key").string();
    // The newline must not reach the header, which is compared with the bare key below.
    test::writeFile(good, "sk-from-the-file\n");
    test::ServerProcess server({"--key-file", good}, environment(std::nullopt), home.path(), "keyed");
    EXPECT_TRUE(reads(server));
    EXPECT_EQ(vision->received().back().header("Authorization"), "Bearer sk-from-the-file");
    // Stopped first, so the search also covers what is written during shutdown.
    server.process().stop(SIGTERM);
    EXPECT_EQ((server.process().output() + server.process().errors()).find("sk-from-the-file"), std::string::npos);
}

}  // namespace
}  // namespace zelko
