#pragma once
// The one request the server reads: {"image": base64 JPEG, "type":
// "image/jpeg", "device": UUID}, exactly as the client writes it. Decoding is
// strict and pure, so that a body from anywhere on the internet is either a
// snap we can read or a refusal whose words the client shows as they are.
#include <optional>
#include <string>
#include <string_view>

namespace zelko::Server::Request {

struct Snap {
    // The picture in base64 as it arrived, checked, so the vision model gets
    // it without a second encoding. Only the free reader needs its bytes:
    // see jpeg().
    std::string image;
    // The device identifier in lower case, so that one device has one count
    // whatever case it was written in.
    std::string device;
};

// The body as a Snap. Throws Fail with the words for the person at the
// screen when it is not JSON (or nests too deeply), not an object, lacks a
// member or has one of the wrong type, names another type than
// "image/jpeg", carries bad base64 or a picture that is not a JPEG, or a
// device that is not a UUID. Members beyond the three are ignored.
Snap decode(std::string_view body);

// The same, for a body that is no longer needed: a plain body's picture is
// made of its bytes, where they are.
Snap decode(std::string&& body);

// The same decoding for the body as the client writes it: one flat object
// whose members are all strings of printable ASCII without escapes, each
// name once. Such a body is read in one pass without building a document,
// and its answer is the one decode() gives; any other body, well-formed or
// not, gives none, and decode() reads it with the full JSON parser.
std::optional<Snap> decodePlain(std::string_view body);

// decode() by the full JSON parser alone, whatever the body looks like.
Snap decodeDocument(std::string_view body);

// Standard base64 (RFC 4648 alphabet, padding required, nothing else
// allowed: no line breaks, no spaces); none when the text breaks a rule.
std::optional<std::string> base64(std::string_view text);

// Whether base64() would decode the text, found without decoding it.
bool isBase64(std::string_view text);

// The snap's picture as bytes.
std::string jpeg(const Snap& snap);

// True for the canonical 36-character form 8-4-4-4-12 of hexadecimal digits
// with hyphens, in either case.
bool isUuid(std::string_view text);

// True when the bytes start like a JPEG file (the start-of-image marker
// followed by another marker).
bool looksLikeJpeg(std::string_view bytes);

}  // namespace zelko::Server::Request
