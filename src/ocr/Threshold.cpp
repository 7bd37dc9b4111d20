// The black-and-white rule of the image preparation. The inner loops are
// written once with Highway and compiled for every instruction set it knows;
// the best one this processor supports is picked on the first call, so a
// build for any x86-64 still uses AVX2 or AVX-512 where they exist.
//
// Highway compiles this file once per instruction set: everything outside the
// HWY_ONCE block below is included again for each of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ocr/Threshold.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#ifndef ZELKO_THRESHOLD_RULE
#define ZELKO_THRESHOLD_RULE
namespace zelko::OCR::rule {

// A lower median below this level means light text on a dark background.
constexpr int darkMedian = 110;
// A pixel must lie more than this many levels below its window's truncated
// mean to count as ink.
constexpr int contrast = 12;
constexpr int radiusPerScale = 20;

// level < sum / area - contrast, with the mean truncated, is the same for
// whole numbers as (level + contrast + 1) × area <= sum, which needs no
// division. On an inverted image the level is 255 - level and the sum
// 255 × area - sum; worked through, that becomes sum <= (level - contrast - 1)
// × area, so the image never has to be inverted in memory.
constexpr int inkMargin = contrast + 1;

template <typename Whole>
inline bool ink(Whole level, Whole sum, Whole area, bool inverted) {
    return inverted ? sum <= (level - inkMargin) * area : (level + inkMargin) * area <= sum;
}

}  // namespace zelko::OCR::rule
#endif

HWY_BEFORE_NAMESPACE();
namespace zelko::OCR::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// How many of the pixels lie below the level.
size_t CountBelow(const uint8_t* HWY_RESTRICT pixels, size_t count, uint8_t level) {
    const hn::ScalableTag<uint8_t> bytes;
    const size_t lanes = hn::Lanes(bytes);
    const auto limit = hn::Set(bytes, level);
    size_t below = 0;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) below += hn::CountTrue(bytes, hn::Lt(hn::LoadU(bytes, pixels + i), limit));
    for (; i < count; ++i) below += pixels[i] < level ? 1 : 0;
    return below;
}

// Moves the window of every column down: adds the entering row and takes
// away the leaving one (either may be absent). The sums wrap around modulo
// 2^32, which the caller allows for.
void SlideColumns(uint32_t* HWY_RESTRICT sums, const uint8_t* HWY_RESTRICT entering,
                  const uint8_t* HWY_RESTRICT leaving, size_t width) {
    const hn::ScalableTag<uint32_t> words;
    const hn::Rebind<uint8_t, decltype(words)> bytes;
    const size_t lanes = hn::Lanes(words);
    size_t x = 0;
    if (entering && leaving) {
        for (; x + lanes <= width; x += lanes) {
            const auto in = hn::PromoteTo(words, hn::LoadU(bytes, entering + x));
            const auto out = hn::PromoteTo(words, hn::LoadU(bytes, leaving + x));
            hn::StoreU(hn::Sub(hn::Add(hn::LoadU(words, sums + x), in), out), words, sums + x);
        }
        for (; x < width; ++x) sums[x] += static_cast<uint32_t>(entering[x]) - leaving[x];
    } else if (entering) {
        for (; x + lanes <= width; x += lanes) {
            const auto in = hn::PromoteTo(words, hn::LoadU(bytes, entering + x));
            hn::StoreU(hn::Add(hn::LoadU(words, sums + x), in), words, sums + x);
        }
        for (; x < width; ++x) sums[x] += entering[x];
    } else if (leaving) {
        for (; x + lanes <= width; x += lanes) {
            const auto out = hn::PromoteTo(words, hn::LoadU(bytes, leaving + x));
            hn::StoreU(hn::Sub(hn::LoadU(words, sums + x), out), words, sums + x);
        }
        for (; x < width; ++x) sums[x] -= leaving[x];
    }
}

// Thresholds the pixels [begin, end) of one row whose windows lie wholly
// inside the row, so every one of them has the same area. prefix[x] holds the
// sum of the column sums left of x, modulo 2^32; the window sums themselves
// and (level + 13) × area fit in 31 bits, which the caller has checked.
template <bool inverted>
void MarkRun(const uint8_t* HWY_RESTRICT levels, const uint32_t* HWY_RESTRICT prefix, uint8_t* HWY_RESTRICT out,
             size_t begin, size_t end, size_t radius, int32_t area) {
    const hn::ScalableTag<int32_t> words;
    const hn::RebindToUnsigned<decltype(words)> unsignedWords;
    const hn::Rebind<uint8_t, decltype(words)> bytes;
    const size_t lanes = hn::Lanes(words);
    const auto areas = hn::Set(words, area);
    const auto margin = hn::Set(words, inverted ? -rule::inkMargin : rule::inkMargin);
    const auto white = hn::Set(words, 255);
    size_t x = begin;
    for (; x + lanes <= end; x += lanes) {
        const auto after = hn::LoadU(unsignedWords, prefix + x + radius + 1);
        const auto before = hn::LoadU(unsignedWords, prefix + x - radius);
        const auto sums = hn::BitCast(words, hn::Sub(after, before));
        const auto level = hn::PromoteTo(words, hn::LoadU(bytes, levels + x));
        const auto scaled = hn::Mul(hn::Add(level, margin), areas);
        // White is the opposite of ink: (level + 13) × area > sum, or for an
        // inverted image sum > (level - 13) × area.
        const auto paper = inverted ? hn::Lt(scaled, sums) : hn::Lt(sums, scaled);
        hn::StoreU(hn::DemoteTo(bytes, hn::IfThenElseZero(paper, white)), bytes, out + x);
    }
    for (; x < end; ++x) {
        const auto sum = static_cast<int32_t>(prefix[x + radius + 1] - prefix[x - radius]);
        out[x] = rule::ink<int32_t>(levels[x], sum, area, inverted) ? 0 : 255;
    }
}

void MarkInterior(const uint8_t* HWY_RESTRICT levels, const uint32_t* HWY_RESTRICT prefix,
                  uint8_t* HWY_RESTRICT out, size_t begin, size_t end, size_t radius, int32_t area, bool inverted) {
    if (inverted) MarkRun<true>(levels, prefix, out, begin, end, radius, area);
    else MarkRun<false>(levels, prefix, out, begin, end, radius, area);
}

}  // namespace zelko::OCR::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "ocr/OCR.h"

namespace zelko::OCR {

HWY_EXPORT(CountBelow);
HWY_EXPORT(SlideColumns);
HWY_EXPORT(MarkInterior);

namespace {

// The rule with 64-bit sums, for windows so large that (level + 13) × area
// could pass 2^31: only an enlargement far beyond any the reader asks for gets
// here. The window slides down the image as in the fast version.
void markWide(std::span<const uint8_t> gray, std::span<uint8_t> result, size_t columns, size_t rows,
              size_t radius, bool inverted) {
    std::vector<int64_t> columnSums(columns, 0);
    std::vector<int64_t> prefix(columns + 1, 0);
    size_t windowTop = 0, windowBottom = 0;  // the rows summed: [windowTop, windowBottom)
    for (size_t y = 0; y < rows; ++y) {
        const size_t y0 = y > radius ? y - radius : 0;
        const size_t y1 = std::min(rows, y + radius + 1);
        for (; windowBottom < y1; ++windowBottom) {
            const uint8_t* entering = gray.data() + windowBottom * columns;
            for (size_t x = 0; x < columns; ++x) columnSums[x] += entering[x];
        }
        for (; windowTop < y0; ++windowTop) {
            const uint8_t* leaving = gray.data() + windowTop * columns;
            for (size_t x = 0; x < columns; ++x) columnSums[x] -= leaving[x];
        }
        for (size_t x = 0; x < columns; ++x) prefix[x + 1] = prefix[x] + columnSums[x];
        const auto windowRows = static_cast<int64_t>(y1 - y0);
        const uint8_t* row = gray.data() + y * columns;
        uint8_t* out = result.data() + y * columns;
        for (size_t x = 0; x < columns; ++x) {
            const size_t x0 = x > radius ? x - radius : 0;
            const size_t x1 = std::min(columns, x + radius + 1);
            const int64_t area = static_cast<int64_t>(x1 - x0) * windowRows;
            out[x] = rule::ink<int64_t>(row[x], prefix[x1] - prefix[x0], area, inverted) ? 0 : 255;
        }
    }
}

}  // namespace

void threshold(std::span<const uint8_t> gray, std::span<uint8_t> blackAndWhite, int width, int height, int upscale) {
    const size_t columns = static_cast<size_t>(std::max(width, 0));
    const size_t rows = static_cast<size_t>(std::max(height, 0));
    const size_t count = columns * rows;
    if (gray.size() != count || blackAndWhite.size() != count) {
        throw std::invalid_argument("the pixels do not match the size");
    }
    if (count == 0) return;

    // The lower median is below 110 exactly when at least half the pixels
    // are: then the image is light text on a dark background and the rule
    // works on its inverse, so that ink is always dark.
    const size_t darkPixels = HWY_DYNAMIC_DISPATCH(CountBelow)(gray.data(), count, rule::darkMedian);
    const bool inverted = darkPixels * 2 >= count;

    const size_t radius = static_cast<size_t>(rule::radiusPerScale) * static_cast<size_t>(std::max(upscale, 1));

    // The largest window the image allows; when even its products could pass
    // 2^31, the 32-bit arithmetic below does not hold.
    const size_t side = 2 * radius + 1;
    const double largestArea = static_cast<double>(std::min(side, columns)) * static_cast<double>(std::min(side, rows));
    if (largestArea * (255 + rule::inkMargin) >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        markWide(gray, blackAndWhite, columns, rows, radius, inverted);
        return;
    }

    // The window slides down the image: columnSums[x] holds the sum of column
    // x over the window's rows, updated by one row in and one row out per
    // step, and a running sum along the row turns those into window sums.
    // Sums are kept modulo 2^32: a difference of two running sums is still
    // exact, because every window's own sum is below 2^31.
    std::vector<uint32_t> columnSums(columns, 0);
    std::vector<uint32_t> prefix(columns + 1, 0);
    // Pixels from `radius` to `columns - radius - 1` have whole windows along
    // the row; those before and after are cut off by the image's sides.
    const size_t interiorBegin = std::min(radius, columns);
    const size_t interiorEnd = columns > 2 * radius ? columns - radius : interiorBegin;
    size_t windowTop = 0, windowBottom = 0;  // the rows summed: [windowTop, windowBottom)
    for (size_t y = 0; y < rows; ++y) {
        const size_t y0 = y > radius ? y - radius : 0;
        const size_t y1 = std::min(rows, y + radius + 1);
        while (windowBottom < y1 || windowTop < y0) {
            const uint8_t* entering = windowBottom < y1 ? gray.data() + windowBottom++ * columns : nullptr;
            const uint8_t* leaving = windowTop < y0 ? gray.data() + windowTop++ * columns : nullptr;
            HWY_DYNAMIC_DISPATCH(SlideColumns)(columnSums.data(), entering, leaving, columns);
        }
        uint32_t running = 0;
        for (size_t x = 0; x < columns; ++x) prefix[x + 1] = running += columnSums[x];

        const auto windowRows = static_cast<int32_t>(y1 - y0);
        const uint8_t* row = gray.data() + y * columns;
        uint8_t* out = blackAndWhite.data() + y * columns;
        auto markCutOff = [&](size_t x) {
            const size_t x0 = x > radius ? x - radius : 0;
            const size_t x1 = std::min(columns, x + radius + 1);
            const auto sum = static_cast<int32_t>(prefix[x1] - prefix[x0]);
            const auto area = static_cast<int32_t>(x1 - x0) * windowRows;
            out[x] = rule::ink<int32_t>(row[x], sum, area, inverted) ? 0 : 255;
        };
        for (size_t x = 0; x < interiorBegin; ++x) markCutOff(x);
        HWY_DYNAMIC_DISPATCH(MarkInterior)(row, prefix.data(), out, interiorBegin, interiorEnd, radius,
                                           static_cast<int32_t>(side) * windowRows, inverted);
        for (size_t x = interiorEnd; x < columns; ++x) markCutOff(x);
    }
}

std::vector<uint8_t> threshold(std::span<const uint8_t> gray, int width, int height, int upscale) {
    std::vector<uint8_t> blackAndWhite(gray.size());
    threshold(gray, blackAndWhite, width, height, upscale);
    return blackAndWhite;
}

}  // namespace zelko::OCR
#endif  // HWY_ONCE
