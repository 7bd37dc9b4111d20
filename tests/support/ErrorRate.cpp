#include "support/ErrorRate.h"

#include <algorithm>
#include <vector>

namespace zelko::test {

namespace {

// The next code point of UTF-8 text at `at`, which moves past it. A byte
// that does not start a well-formed sequence is one U+FFFD.
char32_t nextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    at += length;
    return value;
}

bool isBlank(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::u32string comparable(std::string_view utf8) {
    std::u32string result;
    bool pendingSpace = false;
    for (size_t at = 0; at < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, at);
        if (c == 0x200E || c == 0x200F) continue;
        if (isBlank(c)) {
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) result.push_back(U' ');
        pendingSpace = false;
        result.push_back(c);
    }
    return result;
}

size_t editDistance(std::u32string_view from, std::u32string_view to) {
    // One row of the table at a time: row[j] is the distance between the
    // first i code points of `from` and the first j of `to`.
    std::vector<size_t> row(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= from.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

double characterErrorRate(std::string_view reading, std::string_view truth) {
    const std::u32string read = comparable(reading), wanted = comparable(truth);
    if (wanted.empty()) return read.empty() ? 0.0 : 1.0;
    return static_cast<double>(editDistance(read, wanted)) / static_cast<double>(wanted.size());
}

}  // namespace zelko::test
