#include "Request.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "base/Base64.h"
#include "base/Fail.h"
#include "base/Json.h"

namespace zelko::Server::Request {

namespace {
// The value of each base64 letter, -1 for bytes outside the alphabet.
constexpr std::array<int8_t, 256> letterValues() {
    std::array<int8_t, 256> values{};
    for (auto& value : values) value = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int index = 0; index < 64; ++index) values[static_cast<uint8_t>(alphabet[index])] = static_cast<int8_t>(index);
    return values;
}
constexpr auto letters = letterValues();

const std::string& stringMember(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) throw Fail(Messages::unreadable);
    return member->get_ref<const std::string&>();
}
}  // namespace

std::optional<std::string> base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    // Written through a pointer into a string sized once: a picture is a few
    // hundred kilobytes, and appending byte by byte costs more than decoding.
    const std::size_t padding = (text.back() == '=') + (text.size() >= 2 && text[text.size() - 2] == '=');
    std::string bytes(text.size() / 4 * 3 - padding, '\0');
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() - 4;  // every group but the last has no padding
    for (std::size_t at = 0; at < whole; at += 4) {
        const int a = letters[in[at]], b = letters[in[at + 1]], c = letters[in[at + 2]], d = letters[in[at + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const uint32_t group = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12 |
                               static_cast<uint32_t>(c) << 6 | static_cast<uint32_t>(d);
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8 & 0xFF);
        *out++ = static_cast<char>(group & 0xFF);
    }
    // The last group: padding only here, only at its end, at most two.
    int values[4];
    for (int index = 0; index < 4; ++index) {
        const unsigned char letter = in[whole + index];
        if (letter == '=' && index >= 4 - static_cast<int>(padding)) {
            values[index] = 0;
            continue;
        }
        if (letters[letter] < 0) return std::nullopt;
        values[index] = letters[letter];
    }
    const uint32_t group = static_cast<uint32_t>(values[0]) << 18 | static_cast<uint32_t>(values[1]) << 12 |
                           static_cast<uint32_t>(values[2]) << 6 | static_cast<uint32_t>(values[3]);
    // The bits the padding hides must be zero, so that one text means one
    // picture.
    if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF))) return std::nullopt;
    *out++ = static_cast<char>(group >> 16);
    if (padding < 2) *out++ = static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) *out++ = static_cast<char>(group & 0xFF);
    return bytes;
}

namespace {
// isBase64() for a text whose leading run of letters is known to be
// `letters` long.
bool isBase64(std::string_view text, std::size_t letters) {
    if (text.size() % 4 != 0) return false;
    if (letters == text.size()) return true;
    // Padding: one or two '=' that end the text, over bits that are zero.
    const std::size_t padding = text.size() - letters;
    if (padding > 2 || text.find_first_not_of('=', letters) != std::string_view::npos) return false;
    return base64(text.substr(text.size() - 4)).has_value();
}
}  // namespace

bool isBase64(std::string_view text) { return isBase64(text, Base64::lettersSpan(text)); }

void NonLetters::note(std::string_view body, std::size_t start) {
    for (std::size_t at = start; complete && at < body.size(); ++at) {
        at += Base64::lettersSpan(body.substr(at));
        if (at == body.size()) break;
        if (places.size() == most) complete = false;
        else places.push_back(at);
    }
}

std::size_t NonLetters::runFrom(std::size_t at, std::size_t size) const {
    const auto next = std::lower_bound(places.begin(), places.end(), at);
    return (next == places.end() ? size : *next) - at;
}

void append(Bytes& bytes, std::string_view text) {
    const std::size_t size = bytes.size();
    bytes.resize(size + text.size());
    if (!text.empty()) std::memcpy(bytes.data() + size, text.data(), text.size());
}

std::string jpeg(const Snap& snap) {
    auto bytes = base64(snap.image());
    if (!bytes) throw std::logic_error("a snap's picture is not base64");
    return std::move(*bytes);
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char letter = text[at];
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (letter != '-') return false;
        } else if (!((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f') ||
                     (letter >= 'A' && letter <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool looksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8 &&
           static_cast<uint8_t>(bytes[2]) == 0xFF;
}

namespace {
// The rules decode() applies once the three members are in hand.
// `imageLetters` is the length of the image's leading run of base64
// letters, which the caller may already know. When the members lie in
// `owner`, the snap keeps it and its picture is where it lies; otherwise the
// picture is copied.
Snap snapFrom(std::string_view image, std::size_t imageLetters, std::string_view type, std::string_view device,
              Bytes* owner = nullptr) {
    if (type != "image/jpeg") throw Fail(Messages::notJpeg);
    if (!isUuid(device)) throw Fail(Messages::badDevice);
    if (!isBase64(image, imageLetters)) throw Fail(Messages::unreadable);
    // The first eight letters are the first six bytes, which are all the
    // test needs; the rest is decoded only if the free reader reads it.
    if (!looksLikeJpeg(base64(image.substr(0, 8)).value_or(""))) throw Fail(Messages::notJpeg);
    Snap snap;
    snap.device = device;
    for (char& letter : snap.device)
        if (letter >= 'A' && letter <= 'F') letter = static_cast<char>(letter - 'A' + 'a');
    snap.imageSize = image.size();
    if (owner) {
        snap.imageStart = static_cast<std::size_t>(image.data() - owner->data());
        snap.body = std::move(*owner);
    } else {
        append(snap.body, image);
    }
    return snap;
}

bool isSpace(char letter) { return letter == ' ' || letter == '\t' || letter == '\n' || letter == '\r'; }

// The bytes a plain string may hold as they are: printable ASCII but the
// quote and the backslash, which would begin an escape.
constexpr std::array<bool, 256> plainBytes() {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte <= 0x7E; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
}
constexpr auto plain = plainBytes();
bool isPlain(char letter) { return plain[static_cast<unsigned char>(letter)]; }
}  // namespace

namespace {
std::optional<Snap> plainSnap(std::string_view body, Bytes* owner, const NonLetters* noted) {
    if (noted && !noted->complete) noted = nullptr;
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < body.size() && isSpace(body[at])) ++at;
    };
    // A plain string at `at`, its quotes excluded; none for anything else.
    // Its leading run of base64 letters is kept in `letters`.
    std::size_t letters = 0;
    const auto plainString = [&]() -> std::optional<std::string_view> {
        if (at >= body.size() || body[at] != '"') return std::nullopt;
        const std::size_t start = ++at;
        // A picture's letters are plain bytes, and most of the body.
        letters = noted ? noted->runFrom(at, body.size()) : Base64::lettersSpan(body.substr(at));
        at += letters;
        while (at < body.size() && isPlain(body[at])) ++at;
        if (at >= body.size() || body[at] != '"') return std::nullopt;
        return body.substr(start, at++ - start);
    };
    std::optional<std::string_view> image, type, device;
    std::size_t imageLetters = 0;
    skipSpace();
    if (at >= body.size() || body[at++] != '{') return std::nullopt;
    skipSpace();
    if (at < body.size() && body[at] == '}') return std::nullopt;
    for (;;) {
        skipSpace();
        const auto name = plainString();
        if (!name) return std::nullopt;
        skipSpace();
        if (at >= body.size() || body[at++] != ':') return std::nullopt;
        skipSpace();
        const auto value = plainString();
        if (!value) return std::nullopt;
        std::optional<std::string_view>* member = *name == "image" ? &image
                                                  : *name == "type"  ? &type
                                                  : *name == "device" ? &device
                                                                      : nullptr;
        // A name given twice is left to the full parser, whose rule for it
        // is then the only one.
        if (member && *member) return std::nullopt;
        if (member) *member = value;
        if (member == &image) imageLetters = letters;
        skipSpace();
        if (at >= body.size()) return std::nullopt;
        const char next = body[at++];
        if (next == '}') break;
        if (next != ',') return std::nullopt;
    }
    skipSpace();
    if (at != body.size() || !image || !type || !device) return std::nullopt;
    return snapFrom(*image, imageLetters, *type, *device, owner);
}
}  // namespace

std::optional<Snap> decodePlain(std::string_view body) { return plainSnap(body, nullptr, nullptr); }

Snap decodeDocument(std::string_view body) {
    const nlohmann::json document = Json::parseOrDiscard(body);
    if (document.is_discarded() || !document.is_object()) throw Fail(Messages::unreadable);
    const std::string& image = stringMember(document, "image");
    const std::string& type = stringMember(document, "type");
    const std::string& device = stringMember(document, "device");
    return snapFrom(image, Base64::lettersSpan(image), type, device);
}

Snap decode(std::string_view body) {
    if (auto snap = decodePlain(body)) return std::move(*snap);
    return decodeDocument(body);
}

Snap decode(Bytes&& body, const NonLetters* noted) {
    const std::string_view text(body.data(), body.size());
    if (auto snap = plainSnap(text, &body, noted)) return std::move(*snap);
    return decodeDocument(text);
}

}  // namespace zelko::Server::Request
