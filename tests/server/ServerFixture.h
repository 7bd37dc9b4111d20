#pragma once
// What the server's tests share: loopback fakes of the vision model and the
// web translator, a real JPEG snap and its request body, and plain HTTP
// calls to the server (libcurl through the core's client, or a raw socket
// for bytes no well-behaved client sends).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/Http.h"
#include "Processes.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"

namespace zelko::test {

inline const std::string chatReading =
    R"({"kind":"chat","items":[{"sender":"Dana","phone":"","time":"10:41","mine":false,"original":"שלום","english":"Hello"}]})";

// A chat-completions reply whose content is the text.
std::string completion(const std::string& content);
// The web translator's reply for "Hello".
std::string translation();

// Device identifiers "00000000-0000-4000-8000-00000000000N" for N = index.
std::string deviceNumber(int index);

struct RawReply {
    int status = 0;
    std::string body;
    bool closed = false;  // the server closed the connection after it
};
// Sends the bytes on a fresh connection (half-closing it after them when
// asked) and reads until the server closes or 60 s pass.
RawReply rawExchange(std::uint16_t port, const std::string& bytes, bool halfClose = false);
// "POST /api/zelko" with the given body and headers as HTTP/1.1 text, on a
// connection the client closes after the answer.
std::string rawPost(const std::string& body, const std::string& extraHeaders = "",
                    std::optional<std::size_t> contentLength = std::nullopt);

// The figure /metrics at the URL gives for the series (its name with its
// labels, as the text format writes them); fails the test when it is absent.
double metric(const std::string& metricsUrl, const std::string& series);

class ServerTest {
public:
    ServerTest();
    ScratchHome home;
    // Answers from its queue until answerVision() gives it a rule.
    std::unique_ptr<FakeHttpServer> vision = std::make_unique<FakeHttpServer>();
    FakeHttpServer translator;
    // The snap as the desktop program saves it, its JPEG, and the request
    // body the client would send for it.
    std::string png;
    std::string jpeg;
    std::string imageBase64;

    // The environment a server process runs with: every outside host on
    // loopback, the key given (none: no key at all).
    std::map<std::string, std::optional<std::string>> environment(const std::optional<std::string>& key) const;
    std::string body(const std::string& device) const;
    // A fresh vision model that answers every request by the rule; start
    // servers after it, since its address changes.
    void answerVision(FakeHttpServer::Handler rule) { vision = std::make_unique<FakeHttpServer>(std::move(rule)); }
    // POST the body to the URL as the client does.
    static Http::Response post(const std::string& url, const std::string& body,
                               std::vector<std::pair<std::string, std::string>> headers = {});
};

}  // namespace zelko::test
