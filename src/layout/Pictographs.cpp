/*
 * Takes out of recognised words what the text engine made of a pictograph, deciding by the reading
 * and by the shape of the ink together. withoutPictographs() drops a word that is one pictograph
 * as a whole, and hands the others to withoutTrailingGuess(), which cuts a pictograph off a word's
 * left end. In both, a reading qualifies when it has no letter and at most three characters, and
 * one connected blob of ink must then have the right size. Word boxes must be in the pixels of the
 * ink picture, where values below 128 count as ink.
 */
#include "layout/Pictographs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zelko::Layout {

namespace {

// The characters of a reading and whether any is a letter.
struct Characters {
    int count = 0;
    bool letter = false;
};

Characters charactersOf(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    Characters characters;
    // Steps by code point, so a character outside the basic plane, two UTF-16 units long, counts
    // once. Combining marks add to the count but are not letters.
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
        ++characters.count;
        if (U_GET_GC_MASK(unicode.char32At(at)) & U_GC_L_MASK) characters.letter = true;
    }
    return characters;
}

// The share of the box's width and height that its largest blob of ink
// spans, the larger blob by its span.
struct Span {
    double width = 0;
    double height = 0;
};

// Flood fills each blob inside the box, diagonal neighbours included, with a stack of its own
// instead of recursion. The shares are of the box as clipped to the picture, and a box wholly
// outside gives zeros.
Span largestBlob(const GrayPicture& ink, const Box& box) {
    const int left = std::clamp(box.left, 0, ink.width), right = std::clamp(box.right(), 0, ink.width);
    const int top = std::clamp(box.top, 0, ink.height), bottom = std::clamp(box.bottom(), 0, ink.height);
    if (right <= left || bottom <= top) return {};
    const int width = right - left, height = bottom - top;
    std::vector<uint8_t> seen(static_cast<size_t>(width) * height, 0);
    const auto inked = [&](int x, int y) { return ink.pixels[static_cast<size_t>(y) * ink.width + x] < 128; };
    Span best;
    std::vector<int> pending;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const size_t at = static_cast<size_t>(y - top) * width + (x - left);
            if (seen[at] || !inked(x, y)) continue;
            int first = x, last = x, upper = y, lower = y;
            // Marked when pushed, not when popped, so that no pixel enters the stack twice.
            seen[at] = 1;
            pending.push_back(static_cast<int>(at));
            while (!pending.empty()) {
                const int here = pending.back();
                pending.pop_back();
                const int hx = here % width + left, hy = here / width + top;
                first = std::min(first, hx), last = std::max(last, hx);
                upper = std::min(upper, hy), lower = std::max(lower, hy);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = hx + dx, ny = hy + dy;
                        if (nx < left || nx >= right || ny < top || ny >= bottom) continue;
                        const size_t next = static_cast<size_t>(ny - top) * width + (nx - left);
                        if (seen[next] || !inked(nx, ny)) continue;
                        seen[next] = 1;
                        pending.push_back(static_cast<int>(next));
                    }
                }
            }
            const Span span{static_cast<double>(last - first + 1) / width, static_cast<double>(lower - upper + 1) / height};
            // Compared by the product of both shares: a full-width stroke a tenth as high (0.1)
            // loses to a blob spanning half each way (0.25).
            if (span.width * span.height > best.width * best.height) best = span;
        }
    }
    return best;
}

// The box of the blob of ink that holds the leftmost ink in `box`, within
// it; nothing when the box holds no ink.
std::optional<Box> leftmostBlob(const GrayPicture& ink, const Box& box) {
    const int left = std::clamp(box.left, 0, ink.width), right = std::clamp(box.right(), 0, ink.width);
    const int top = std::clamp(box.top, 0, ink.height), bottom = std::clamp(box.bottom(), 0, ink.height);
    const auto inked = [&](int x, int y) { return ink.pixels[static_cast<size_t>(y) * ink.width + x] < 128; };
    // Column by column, so the first ink met is the leftmost; its blob is filled and returned at
    // once. A speck left of everything else is therefore the answer, which the caller's height
    // test then turns down.
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            if (!inked(x, y)) continue;
            const int width = right - left, height = bottom - top;
            std::vector<uint8_t> seen(static_cast<size_t>(width) * height, 0);
            std::vector<std::pair<int, int>> pending{{x, y}};
            seen[static_cast<size_t>(y - top) * width + (x - left)] = 1;
            int first = x, last = x, upper = y, lower = y;
            while (!pending.empty()) {
                const auto [hx, hy] = pending.back();
                pending.pop_back();
                first = std::min(first, hx), last = std::max(last, hx);
                upper = std::min(upper, hy), lower = std::max(lower, hy);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = hx + dx, ny = hy + dy;
                        if (nx < left || nx >= right || ny < top || ny >= bottom) continue;
                        uint8_t& visited = seen[static_cast<size_t>(ny - top) * width + (nx - left)];
                        if (visited || !inked(nx, ny)) continue;
                        visited = 1;
                        pending.emplace_back(nx, ny);
                    }
                }
            }
            return Box{first, upper, last - first + 1, lower - upper + 1};
        }
    }
    return std::nullopt;
}

}  // namespace

// The last part of the text is matched with the leftmost ink, as in a word read from right to
// left. Confidence plays no part here. A word that fails a test comes back unchanged.
Word withoutTrailingGuess(const Word& word, const GrayPicture& ink) {
    const size_t space = word.text.rfind(' ');
    if (space == std::string::npos || space == 0) return word;
    const Characters guess = charactersOf(word.text.substr(space + 1));
    if (guess.letter || guess.count > 3) return word;
    const std::optional<Box> blob = leftmostBlob(ink, word.box);
    // The pictograph is the tallest thing in the word, and about square.
    if (!blob || blob->height * 20 < word.box.height * 17 || blob->width * 5 < blob->height * 4 ||
        blob->width * 2 > blob->height * 3)
        return word;
    Word kept = word;
    kept.text = word.text.substr(0, word.text.find_last_not_of(' ', space) + 1);
    // The right edge stays put: a box from 10 to 110 whose blob ends at 40 becomes 40 to 110.
    kept.box.width = word.box.right() - blob->right();
    kept.box.left = blob->right();
    return kept;
}

bool isPictograph(const Word& word, const GrayPicture& ink) {
    const Characters characters = charactersOf(word.text);
    // A confident reading is kept whatever its shape, so a clearly read number survives.
    if (characters.letter || characters.count > 3 || word.confidence >= unsurePictograph) return false;
    const Box& box = word.box;
    if (box.height <= 0 || box.width * 5 < box.height * 4 || box.width * 2 > box.height * 3) return false;
    // Digits and signs are blobs of their own, each a part of the box; a
    // pictograph's outline or filled shape spans all of it.
    const Span span = largestBlob(ink, box);
    return span.width >= 0.85 && span.height >= 0.85;
}

std::vector<Word> withoutPictographs(const std::vector<Word>& words, const GrayPicture& ink) {
    std::vector<Word> kept;
    for (const Word& word : words)
        if (!isPictograph(word, ink)) kept.push_back(withoutTrailingGuess(word, ink));
    return kept;
}

}  // namespace zelko::Layout
