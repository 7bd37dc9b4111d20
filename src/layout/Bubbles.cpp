#include "layout/Bubbles.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zelko::Layout {

namespace {

// Within this many levels on every channel two pixels are the same fill: JPEG
// noise on a flat area stays below it after 2 × 2 averaging, while the
// quietest bubble we know against its background (a dark theme's grey on
// near black) differs by about twenty.
constexpr int fillTolerance = 9;

// On the half-size grid: the smallest bubble is one short line of small
// text with its padding.
constexpr int smallestWidth = 12;
constexpr int smallestHeight = 8;
// More candidates than this before the chat rules run: a pattern or a grid.
constexpr size_t mostCandidates = 400;

struct Shape {
    double solidity = 0;  // how much of the box the fill's row spans cover
    double holes = 0;     // share of the spans that other colours (text) take
    int roundedCorners = 0;
};

// How the region fills its box: rows spanned from the first to the last of
// its pixels, what lies inside those spans in other colours, and which
// corners of the box it leaves out.
Shape shapeOf(const Region& region, int id, const std::vector<int>& labels, int width) {
    const Box& box = region.box;
    long spans = 0;
    for (int y = box.top; y < box.bottom(); ++y) {
        const int* row = &labels[static_cast<size_t>(y) * width];
        int first = box.left;
        while (first < box.right() && row[first] != id) ++first;
        if (first == box.right()) continue;
        int last = box.right() - 1;
        while (row[last] != id) --last;
        spans += last - first + 1;
    }
    Shape shape;
    shape.solidity = static_cast<double>(spans) / (static_cast<double>(box.width) * box.height);
    shape.holes = spans > 0 ? static_cast<double>(spans - region.count) / static_cast<double>(spans) : 0;
    for (const int y : {box.top, box.bottom() - 1})
        for (const int x : {box.left, box.right() - 1})
            if (labels[static_cast<size_t>(y) * width + x] != id) ++shape.roundedCorners;
    return shape;
}

bool similar(const Colour& a, const Colour& b) { return difference(a, b) <= 2 * fillTolerance; }

}  // namespace

Picture halved(const Picture& picture) {
    Picture half{picture.width / 2, picture.height / 2, {}};
    half.rgb.resize(static_cast<size_t>(half.width) * half.height * 3);
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    for (int y = 0; y < half.height; ++y) {
        const uint8_t* upper = &picture.rgb[static_cast<size_t>(2 * y) * stride];
        const uint8_t* lower = upper + stride;
        uint8_t* out = &half.rgb[static_cast<size_t>(y) * half.width * 3];
        for (int x = 0; x < half.width; ++x) {
            for (int band = 0; band < 3; ++band) {
                const int sum = upper[6 * x + band] + upper[6 * x + 3 + band] + lower[6 * x + band] + lower[6 * x + 3 + band];
                out[3 * x + band] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return half;
}

std::vector<Region> flatRegions(const Picture& half, int tolerance, std::vector<int>& labels) {
    const int width = half.width;
    const int height = half.height;
    labels.assign(static_cast<size_t>(width) * height, -1);
    std::vector<Region> regions;
    std::vector<int> pending;
    const uint8_t* rgb = half.rgb.data();
    const auto near = [&](int at, const uint8_t* seed, int within) {
        const uint8_t* pixel = rgb + static_cast<size_t>(at) * 3;
        return std::abs(pixel[0] - seed[0]) <= within && std::abs(pixel[1] - seed[1]) <= within &&
               std::abs(pixel[2] - seed[2]) <= within;
    };

    // A region starts only where the picture is flat: a pixel on an outline
    // or an antialiased edge holds a blend, and a region measured against a
    // blend would take only part of the fill beside it.
    const auto flat = [&](int at) {
        const int x = at % width, y = at / width;
        const uint8_t* seed = rgb + static_cast<size_t>(at) * 3;
        constexpr int steady = 4;
        return (x == 0 || near(at - 1, seed, steady)) && (x + 1 == width || near(at + 1, seed, steady)) &&
               (y == 0 || near(at - width, seed, steady)) && (y + 1 == height || near(at + width, seed, steady));
    };

    for (int start = 0; start < width * height; ++start) {
        if (labels[start] >= 0 || !flat(start)) continue;
        const int id = static_cast<int>(regions.size());
        const uint8_t* seed = rgb + static_cast<size_t>(start) * 3;
        int left = width, top = height, right = -1, bottom = -1;
        long count = 0;
        int64_t sums[3] = {0, 0, 0};
        labels[start] = id;
        pending.push_back(start);
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            const int x = at % width;
            const int y = at / width;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            ++count;
            for (int band = 0; band < 3; ++band) sums[band] += rgb[static_cast<size_t>(at) * 3 + band];
            const auto visit = [&](int next) {
                if (labels[next] < 0 && near(next, seed, tolerance)) {
                    labels[next] = id;
                    pending.push_back(next);
                }
            };
            if (x > 0) visit(at - 1);
            if (x + 1 < width) visit(at + 1);
            if (y > 0) visit(at - width);
            if (y + 1 < height) visit(at + width);
        }
        Region region;
        region.box = {left, top, right - left + 1, bottom - top + 1};
        region.count = count;
        region.fill = {static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count),
                       static_cast<int>(sums[2] / count)};
        regions.push_back(region);
    }
    return regions;
}

std::vector<Region> joined(const std::vector<Region>& regions, std::vector<int>& labels, int width, int tolerance) {
    std::vector<int> parent(regions.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    const auto root = [&](int id) {
        while (parent[id] != id) id = parent[id] = parent[parent[id]];
        return id;
    };
    const auto touch = [&](int a, int b) {
        if (a < 0 || b < 0 || a == b) return;
        const int first = root(a), second = root(b);
        if (first == second || difference(regions[a].fill, regions[b].fill) > tolerance) return;
        parent[std::max(first, second)] = std::min(first, second);
    };
    const int height = width > 0 ? static_cast<int>(labels.size()) / width : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            if (x + 1 < width) touch(labels[at], labels[at + 1]);
            if (y + 1 < height) touch(labels[at], labels[at + width]);
        }
    }
    // Each root becomes one region, numbered in the order of the first.
    std::vector<int> number(regions.size(), -1);
    std::vector<Region> result;
    std::vector<std::array<int64_t, 3>> sums;
    for (size_t i = 0; i < regions.size(); ++i) {
        const int first = root(static_cast<int>(i));
        if (number[first] < 0) {
            number[first] = static_cast<int>(result.size());
            result.push_back({regions[i].box, {}, 0});
            sums.push_back({0, 0, 0});
        }
        Region& merged = result[number[first]];
        const Box& box = regions[i].box;
        const int left = std::min(merged.box.left, box.left), top = std::min(merged.box.top, box.top);
        merged.box = {left, top, std::max(merged.box.right(), box.right()) - left, std::max(merged.box.bottom(), box.bottom()) - top};
        merged.count += regions[i].count;
        const Colour& fill = regions[i].fill;
        sums[number[first]][0] += int64_t{fill.red} * regions[i].count;
        sums[number[first]][1] += int64_t{fill.green} * regions[i].count;
        sums[number[first]][2] += int64_t{fill.blue} * regions[i].count;
    }
    for (size_t i = 0; i < result.size(); ++i) {
        const int64_t count = std::max<int64_t>(1, result[i].count);
        result[i].fill = {static_cast<int>(sums[i][0] / count), static_cast<int>(sums[i][1] / count),
                          static_cast<int>(sums[i][2] / count)};
    }
    for (int& label : labels)
        if (label >= 0) label = number[root(label)];
    return result;
}

std::vector<Bubble> arrange(std::vector<Bubble> candidates, int width) {
    // A fill inside another is a quote or a picture within a bubble.
    std::vector<Bubble> outer;
    for (const Bubble& candidate : candidates) {
        const bool inside = std::any_of(candidates.begin(), candidates.end(), [&](const Bubble& other) {
            return &other != &candidate && other.box != candidate.box && other.box.left <= candidate.box.left &&
                   other.box.top <= candidate.box.top && other.box.right() >= candidate.box.right() &&
                   other.box.bottom() >= candidate.box.bottom();
        });
        if (!inside) outer.push_back(candidate);
    }

    // A bubble stands clearly at one side: centred fills are date chips,
    // headings or table rows, and fills nearly as wide as the snap are
    // panels, input fields or bars.
    std::vector<Bubble> sided;
    for (Bubble bubble : outer) {
        const int leftGap = bubble.box.left;
        const int rightGap = width - bubble.box.right();
        if (bubble.box.width > width * 17 / 20) continue;
        if (std::abs(leftGap - rightGap) < width / 12) continue;
        bubble.right = rightGap < leftGap;
        sided.push_back(bubble);
    }

    // The bubbles of one side line up on that side's edge; the first of a run
    // may stick out by its tail.
    const int slack = std::max(12, width / 25);
    int leftEdge = width, rightEdge = 0;
    for (const Bubble& bubble : sided) {
        if (bubble.right) rightEdge = std::max(rightEdge, bubble.box.right());
        else leftEdge = std::min(leftEdge, bubble.box.left);
    }
    std::vector<Bubble> bubbles;
    for (const Bubble& bubble : sided) {
        const bool lined = bubble.right ? bubble.box.right() >= rightEdge - slack : bubble.box.left <= leftEdge + slack;
        if (lined) bubbles.push_back(bubble);
    }
    if (bubbles.size() > mostBubbles) return {};

    std::sort(bubbles.begin(), bubbles.end(), [](const Bubble& a, const Bubble& b) { return a.box.top < b.box.top; });
    // Messages are stacked; fills side by side are panels or table cells.
    for (size_t i = 1; i < bubbles.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const int overlap = std::min(bubbles[i].box.bottom(), bubbles[j].box.bottom()) -
                                std::max(bubbles[i].box.top, bubbles[j].box.top);
            if (overlap > std::min(bubbles[i].box.height, bubbles[j].box.height) / 4) return {};
        }
    }

    // Own messages stand at the right; a left one is the user's too when it
    // has the colour every right one shares and the left ones do not all have.
    std::vector<Colour> rightFills, leftFills;
    for (const Bubble& bubble : bubbles) (bubble.right ? rightFills : leftFills).push_back(bubble.fill);
    const bool rightsAgree = !rightFills.empty() && std::all_of(rightFills.begin(), rightFills.end(), [&](const Colour& c) {
        return similar(c, rightFills.front());
    });
    const bool leftsDiffer = std::any_of(leftFills.begin(), leftFills.end(), [&](const Colour& c) {
        return rightFills.empty() || !similar(c, rightFills.front());
    });
    for (Bubble& bubble : bubbles) {
        bubble.mine = bubble.right || (rightsAgree && leftsDiffer && similar(bubble.fill, rightFills.front()));
    }
    return bubbles;
}

std::vector<Bubble> findBubbles(const Picture& picture) {
    if (picture.width < 2 * smallestWidth || picture.height < 2 * smallestHeight) return {};
    const Picture half = halved(picture);
    std::vector<int> labels;
    const std::vector<Region> regions = joined(flatRegions(half, fillTolerance, labels), labels, half.width, fillTolerance);

    std::vector<Bubble> candidates;
    for (size_t id = 0; id < regions.size(); ++id) {
        const Region& region = regions[id];
        const Box& box = region.box;
        if (box.width < smallestWidth || box.height < smallestHeight) continue;
        if (box.width > half.width * 9 / 10) continue;
        if (region.count * 2 < static_cast<long>(box.width) * box.height) continue;
        if (candidates.size() == mostCandidates) return {};
        const Shape shape = shapeOf(region, static_cast<int>(id), labels, half.width);
        // Rounded at two corners at least (a tail squares one off), nearly
        // filling its box, and holding text: a share of other colours inside.
        if (shape.roundedCorners < 2 || shape.solidity < 0.85 || shape.holes < 0.015) continue;
        candidates.push_back({{box.left * 2, box.top * 2, box.width * 2, box.height * 2}, region.fill, false, false});
    }
    return arrange(std::move(candidates), picture.width);
}

}  // namespace zelko::Layout
