#pragma once
// What the agent and its OCR engine process (zelko-ocr) say to each other over
// one socket, one request at a time. Both sides include this header; it needs
// nothing but the standard library, so the engine links no more than
// Tesseract.
//
// Request:  "<page mode> <path length>\n" followed by the image path's bytes;
//           "tsv<page mode> <path length>\n" asks for the word boxes instead.
// Answer:   "text <length>\n" followed by the recognised text (UTF-8, in the
//           stock command's form, or the word rows (level 5) of the stock
//           command's "tsv" output, without its header), or "unreadable 0\n" when the engine
//           could not read the image or recognise it, where the stock command
//           prints nothing.
// The engine loads its language data before it reads the first request and
// ends when the socket reaches its end.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelko::EngineProtocol {

inline constexpr std::string_view textAnswer = "text";
inline constexpr std::string_view unreadableAnswer = "unreadable";
// The request word that asks for word boxes rather than text, before the
// page mode.
inline constexpr std::string_view wordsPrefix = "tsv";
// The engine's exit status when it could not load the language data.
inline constexpr int cannotLoad = 3;
// The longest header line either side accepts.
inline constexpr size_t longestHeader = 64;

// "<word> <number>\n" and the bytes that follow.
inline std::string message(std::string_view word, std::string_view body) {
    std::string result;
    result.reserve(word.size() + body.size() + 24);
    result.append(word).append(" ").append(std::to_string(body.size())).append("\n").append(body);
    return result;
}

// The request word for a page mode, for text or for word boxes.
inline std::string requestWord(int pageMode, bool words) {
    return (words ? std::string(wordsPrefix) : std::string()) + std::to_string(pageMode);
}

struct Header {
    std::string word;
    size_t length = 0;
};

// Reads a header line without its line feed; nothing when it is malformed.
inline std::optional<Header> parseHeader(std::string_view line) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    Header header{std::string(line.substr(0, space)), 0};
    const std::string_view number = line.substr(space + 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), header.length);
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
    return header;
}

// Gathers one message from bytes as they arrive, in pieces of any size: its
// header line, then as many bytes as the header announces. Both sides read
// with it.
class Reader {
public:
    // Takes bytes and says how many of them it used: it stops at the end of
    // the message, and takes nothing more once the message is complete or
    // malformed.
    size_t feed(std::string_view bytes) {
        size_t used = 0;
        while (used < bytes.size() && !complete() && !malformed_) {
            if (!header_) {
                const char byte = bytes[used++];
                if (byte == '\n') {
                    header_ = parseHeader(line_);
                    malformed_ = !header_;
                } else if (line_.size() >= longestHeader) {
                    malformed_ = true;
                } else {
                    line_.push_back(byte);
                }
                continue;
            }
            const size_t take = std::min(header_->length - body_.size(), bytes.size() - used);
            body_.append(bytes.substr(used, take));
            used += take;
        }
        return used;
    }
    bool complete() const { return header_ && body_.size() == header_->length; }
    bool hasHeader() const { return header_.has_value(); }
    bool malformed() const { return malformed_; }
    const Header& header() const { return *header_; }
    const std::string& body() const { return body_; }

private:
    std::string line_;
    std::optional<Header> header_;
    std::string body_;
    bool malformed_ = false;
};

}  // namespace zelko::EngineProtocol
