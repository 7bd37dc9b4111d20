// Enlarging gray pixels a whole number of times with the cubic
// (Catmull-Rom) kernel, giving the same pixels as the image library's
// resize with its cubic kernel, several times faster: with a whole factor
// every output pixel falls at one of a few fixed places between its input
// pixels, so each place's four weights are worked out once and the rows are
// plain sums the compiler turns into vector code, where the library's
// general interpolator looks up weights and bounds pixel by pixel.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Codecs.h"

namespace zelko::Codecs {

namespace {

// The weights are whole numbers in 1/4096ths, as the library keeps them; the
// sums of a row are rounded to whole levels before the column's sum, as the
// library does.
constexpr int shift = 12;
constexpr int one = 1 << shift;

struct Phase {
    // The first of the four input pixels, relative to the output pixel's
    // own input pixel: -2 or -1.
    int first = 0;
    std::array<int32_t, 4> weights{};
};

// Output pixel i·factor + p is sampled at input position i + p / factor -
// 0.5, the same place in every block: the library shifts its input by half
// a pixel when it enlarges, and we follow it so that the engine sees the
// picture it always saw.
std::vector<Phase> phasesFor(int factor) {
    std::vector<Phase> phases(static_cast<size_t>(factor));
    for (int p = 0; p < factor; ++p) {
        const double position = static_cast<double>(p) / factor - 0.5;
        const double below = std::floor(position);
        const double t = position - below;
        const double weights[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                                   (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
        Phase& phase = phases[static_cast<size_t>(p)];
        phase.first = static_cast<int>(below) - 1;
        for (int j = 0; j < 4; ++j) phase.weights[static_cast<size_t>(j)] = static_cast<int32_t>(std::lround(weights[j] * one));
    }
    return phases;
}

// Rounds a sum of weighted levels to whole levels, halves away from zero.
inline int32_t rounded(int32_t sum) { return sum >= 0 ? (sum + one / 2) >> shift : -((-sum + one / 2) >> shift); }

// One input row enlarged across, in whole levels that may lie outside 0-255.
// The row is read through a copy with two pixels repeated at each end, as
// the library extends an image's edges.
void across(const uint8_t* row, int width, int factor, const std::vector<Phase>& phases, std::vector<int32_t>& padded,
            int32_t* out) {
    constexpr int margin = 2;
    for (int x = 0; x < width + 2 * margin; ++x) padded[static_cast<size_t>(x)] = row[std::clamp(x - margin, 0, width - 1)];
    for (int p = 0; p < factor; ++p) {
        const Phase& phase = phases[static_cast<size_t>(p)];
        const int32_t* source = padded.data() + margin + phase.first;
        const int32_t w0 = phase.weights[0], w1 = phase.weights[1], w2 = phase.weights[2], w3 = phase.weights[3];
        int32_t* target = out + p;
        for (int x = 0; x < width; ++x) {
            const int32_t sum = w0 * source[x] + w1 * source[x + 1] + w2 * source[x + 2] + w3 * source[x + 3];
            target[static_cast<ptrdiff_t>(x) * factor] = (sum + one / 2) >> shift;
        }
    }
}

}  // namespace

std::vector<uint8_t> enlarge(const uint8_t* pixels, int width, int height, int factor) {
    const int wide = width * factor;
    std::vector<uint8_t> result(static_cast<size_t>(wide) * height * factor);
    const std::vector<Phase> phases = phasesFor(factor);
    std::vector<int32_t> padded(static_cast<size_t>(width) + 4);
    // The rows enlarged across, each made once: an output row reads four of
    // them, all within two rows of its own input row, so a ring of eight
    // holds every row still needed.
    constexpr int ring = 8;
    std::vector<int32_t> rows(static_cast<size_t>(wide) * ring);
    std::array<int, ring> held;
    held.fill(-1);
    auto row = [&](int y) -> const int32_t* {
        y = std::clamp(y, 0, height - 1);
        const int slot = y % ring;
        int32_t* start = rows.data() + static_cast<size_t>(slot) * wide;
        if (held[static_cast<size_t>(slot)] != y) {
            across(pixels + static_cast<size_t>(y) * width, width, factor, phases, padded, start);
            held[static_cast<size_t>(slot)] = y;
        }
        return start;
    };
    for (int y = 0; y < height; ++y) {
        for (int p = 0; p < factor; ++p) {
            const Phase& phase = phases[static_cast<size_t>(p)];
            const int32_t* r0 = row(y + phase.first);
            const int32_t* r1 = row(y + phase.first + 1);
            const int32_t* r2 = row(y + phase.first + 2);
            const int32_t* r3 = row(y + phase.first + 3);
            const int32_t w0 = phase.weights[0], w1 = phase.weights[1], w2 = phase.weights[2], w3 = phase.weights[3];
            uint8_t* out = result.data() + (static_cast<size_t>(y) * factor + p) * wide;
            for (int x = 0; x < wide; ++x) {
                const int32_t level = rounded(w0 * r0[x] + w1 * r1[x] + w2 * r2[x] + w3 * r3[x]);
                out[x] = static_cast<uint8_t>(std::clamp(level, 0, 255));
            }
        }
    }
    return result;
}

}  // namespace zelko::Codecs
