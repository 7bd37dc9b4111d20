#pragma once
// The one request the server reads: {"image": base64 JPEG, "type":
// "image/jpeg", "device": UUID}, exactly as the client writes it. Decoding is
// strict and pure, so that a body from anywhere on the internet is either a
// snap we can read or a refusal whose words the client shows as they are.
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelko::Server::Request {

// An allocator whose elements start out uninitialised: a request body is
// read into room made for it just before, and zeroing a picture's worth of
// room first would be one more pass over it.
template <class Type>
struct UninitializedAllocator : std::allocator<Type> {
    using value_type = Type;
    template <class Other>
    struct rebind {
        using other = UninitializedAllocator<Other>;
    };
    UninitializedAllocator() = default;
    template <class Other>
    UninitializedAllocator(const UninitializedAllocator<Other>&) noexcept {}
    template <class Other>
    void construct(Other* place) noexcept {
        ::new (static_cast<void*>(place)) Other;
    }
    template <class Other, class... Arguments>
    void construct(Other* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) Other(std::forward<Arguments>(arguments)...);
    }
};

// A request body. Bytes are added by resizing and copying into the room.
using Bytes = std::vector<char, UninitializedAllocator<char>>;

void append(Bytes& bytes, std::string_view text);

// Where a body holds bytes that are not base64 letters, noted piece by
// piece as the body arrives, while each piece is still in the cache: a
// picture is then never scanned again from memory. The client's body has a
// few dozen such bytes; past `most` the note is given up.
struct NonLetters {
    static constexpr std::size_t most = 256;
    std::vector<std::size_t> places;
    bool complete = true;

    // Notes the piece of `body` from `start` to its end, which follows every
    // piece noted before.
    void note(std::string_view body, std::size_t start);
    // The length of the run of letters from `at`, in a body of `size` bytes
    // noted whole.
    std::size_t runFrom(std::size_t at, std::size_t size) const;
};

struct Snap {
    // The body the request came in, which holds the picture.
    Bytes body;
    // Where the picture lies in the body.
    std::size_t imageStart = 0;
    std::size_t imageSize = 0;
    // The device identifier in lower case, so that one device has one count
    // whatever case it was written in.
    std::string device;

    // The picture in base64 as it arrived, checked, so the vision model gets
    // it without a second encoding. Only the free reader needs its bytes:
    // see jpeg().
    std::string_view image() const { return {body.data() + imageStart, imageSize}; }
};

// The body as a Snap. Throws Fail with the words for the person at the
// screen when it is not JSON (or nests too deeply), not an object, lacks a
// member or has one of the wrong type, names another type than
// "image/jpeg", carries bad base64 or a picture that is not a JPEG, or a
// device that is not a UUID. Members beyond the three are ignored.
Snap decode(std::string_view body);

// The same, for a body that is no longer needed: the snap keeps it, and a
// plain body's picture is read where it lies. `noted`, when complete, is
// every byte of the body that is not a base64 letter.
Snap decode(Bytes&& body, const NonLetters* noted = nullptr);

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
