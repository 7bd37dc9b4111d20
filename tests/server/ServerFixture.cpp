/*
 * Makes the inputs the server tests need and carries them to a running server and back. The
 * constructor draws one picture, turns it into a JPEG and that into base64; body() wraps the
 * base64 with a device, and post() sends such a body through the core's client. environment()
 * takes the addresses of the two fakes as they are at the call, so a replaced vision model must be
 * in place first. rawExchange() and metric() bring answers back as plain text.
 */
#include "ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "support/OcrImages.h"
#include "readers/Snapshot.h"

namespace zelko::test {

using nlohmann::json;

std::string completion(const std::string& content) {
    return json{{"id", "chatcmpl-1"},
                {"object", "chat.completion"},
                {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}

std::string translation() { return R"([[["Hello","שלום",null,null,10]],null,"iw"])"; }

std::string deviceNumber(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

RawReply rawExchange(std::uint16_t port, const std::string& bytes, bool halfClose) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawReply reply;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return reply;
    }
    // The 60 s bound a single send or recv, so an exchange that keeps moving may last longer.
    timeval limit{60, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and kill the test process.
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;  // the server may answer and stop reading early
        sent += static_cast<size_t>(count);
    }
    if (halfClose) ::shutdown(socket, SHUT_WR);
    std::string received;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) {
            // Zero means an orderly close; a timeout or a reset gives -1 and leaves closed false,
            // with the bytes received so far kept.
            reply.closed = count == 0;
            break;
        }
        received.append(buffer, static_cast<size_t>(count));
    }
    ::close(socket);
    // "HTTP/1.1 " is 9 characters, so "HTTP/1.1 200 OK" gives 200. When several answers came on
    // the connection, this is the first one's status, and the body below holds the later answers
    // whole, headers included.
    if (received.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(received.substr(9, 3));
    if (const size_t end = received.find("\r\n\r\n"); end != std::string::npos) reply.body = received.substr(end + 4);
    return reply;
}

// The extra headers go in as they stand, so each must bring its own \r\n. A given contentLength
// replaces the true size, which lets a test announce more or less than it sends.
std::string rawPost(const std::string& body, const std::string& extraHeaders, std::optional<std::size_t> contentLength) {
    return "POST /api/zelko HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n" +
           extraHeaders +
           "Content-Length: " + std::to_string(contentLength.value_or(body.size())) + "\r\n\r\n" + body;
}

double metric(const std::string& metricsUrl, const std::string& series) {
    Http::Request request;
    request.url = metricsUrl;
    request.method = "GET";
    const std::string text = "\n" + Http::send(request).body;
    // The newline put before the text lets its first line match too. With the space after the
    // labels it pins the whole name, and the + 2 below skips these two characters to reach the
    // figure.
    const size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) throw std::runtime_error("no " + series + " in /metrics:" + text);
    return std::stod(text.substr(at + series.size() + 2));
}

ServerTest::ServerTest() : png((home.path() / "snap.png").string()) {
    startImages();
    textCard("שלום", 48, {0, 0, 0}, {255, 255, 255}, 24).write_to_file(png.c_str());
    jpeg = Snapshot::jpeg(png, 2000, 0.85);
    // The encoder returns a buffer the caller owns, so it is copied into the string and then
    // released with g_free.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    imageBase64 = encoded;
    g_free(encoded);
}

std::map<std::string, std::optional<std::string>> ServerTest::environment(const std::optional<std::string>& key) const {
    return {{"OPENAI_BASE_URL", vision->url("/v1")},
            {"ZELKO_TRANSLATE_BASE_URL", translator.url()},
            {"OPENAI_API_KEY", key},
            {"HOME", home.path().string()},
            {"TMPDIR", (home.path() / "tmp").string()}};
}

std::string ServerTest::body(const std::string& device) const {
    return json{{"image", imageBase64}, {"type", "image/jpeg"}, {"device", device}}.dump();
}

Http::Response ServerTest::post(const std::string& url, const std::string& body,
                                std::vector<std::pair<std::string, std::string>> headers) {
    Http::Request request;
    request.url = url;
    request.method = "POST";
    headers.emplace_back("Content-Type", "application/json");
    request.headers = std::move(headers);
    request.body = body;
    request.idleTimeout = std::chrono::seconds(60);
    return Http::send(request);
}

}  // namespace zelko::test
