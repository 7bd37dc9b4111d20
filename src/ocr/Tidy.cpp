// Cleaning the engine's raw text before it is translated: direction marks,
// the frame debris read from chat bubbles and table borders, and lines of
// noise or bare numbers all go.
#include <string>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "ocr/OCR.h"

namespace zelko::OCR {

namespace {

constexpr char32_t leftToRightMark = 0x200E;
constexpr char32_t rightToLeftMark = 0x200F;
// Bars, brackets, dashes and underscores are what bubble edges and underlines
// come out as; only these and blanks are trimmed, and only at the line's ends.
constexpr std::u32string_view debris = U" \t|<>[]{}_\u2014\u2013";

bool isLineBreak(char32_t character) {
    return (character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 || character == 0x2029;
}

bool isLetter(char32_t character) {
    return (U_GET_GC_MASK(static_cast<UChar32>(character)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::u32string decode(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::u32string result;
    result.reserve(static_cast<size_t>(text.length()));
    for (int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
        result.push_back(static_cast<char32_t>(text.char32At(index)));
    }
    return result;
}

std::string encode(const std::u32string& text) {
    std::string result;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()))
        .toUTF8String(result);
    return result;
}

std::u32string_view trimmed(std::u32string_view line) {
    const size_t first = line.find_first_not_of(debris);
    if (first == std::u32string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(debris) - first + 1);
}

size_t letters(std::u32string_view line) {
    size_t count = 0;
    for (const char32_t character : line) count += isLetter(character) ? 1 : 0;
    return count;
}

}  // namespace

std::string tidy(const std::string& text) {
    // Removing both marks in one pass leaves the same text as removing one
    // kind after the other.
    std::u32string unmarked;
    for (const char32_t character : decode(text)) {
        if (character != leftToRightMark && character != rightToLeftMark) unmarked.push_back(character);
    }

    std::u32string kept;
    bool first = true;
    const std::u32string_view all(unmarked);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = start;
        while (end < all.size() && !isLineBreak(all[end])) ++end;
        const std::u32string_view line = trimmed(all.substr(start, end - start));
        if (letters(line) >= 2) {
            if (!first) kept.push_back(U'\n');
            kept.append(line);
            first = false;
        }
        start = end + 1;
    }
    return encode(kept);
}

bool blank(const std::string& text) {
    for (const char32_t character : decode(text)) {
        if (!u_isUWhiteSpace(static_cast<UChar32>(character))) return false;
    }
    return true;
}

}  // namespace zelko::OCR
