#pragma once
// Shared by the fuzz targets: how an input is split into an HTTP status and a
// body, and how a broken promise of the code under test is reported.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zelko::fuzz {

struct Reply {
    long status = 0;
    std::string body;
};

// The bytes before the first line feed are the status in decimal, so that
// seeds stay readable ("200\n{...}"); a line that is no number reads as 0,
// what the transport reports when no status arrived. Without a line feed the
// whole input is the status line and the body is empty.
inline Reply reply(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t feed = input.find('\n');
    const std::string_view line = input.substr(0, feed);
    Reply result;
    if (std::from_chars(line.data(), line.data() + line.size(), result.status).ec != std::errc{}) result.status = 0;
    if (feed != std::string_view::npos) result.body.assign(input.substr(feed + 1));
    return result;
}

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A result that breaks what the function's header promises is a finding like
// a crash: abort, so that libFuzzer stops and keeps the input.
inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
inline bool validUtf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        size_t length = 0;
        uint32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > bytes.size()) return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

}  // namespace zelko::fuzz
