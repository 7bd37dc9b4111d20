#pragma once
// Finding a chat's message bubbles in a snap: fills of one colour that stand
// out from the background, rounded, holding text, each standing at the left
// or the right, stacked top to bottom. Pure geometry on the pixels, so that
// tests can call it on drawn pictures.
#include <vector>

#include "layout/Picture.h"

namespace zelko::Layout {

struct Bubble {
    Box box;        // in pixels of the snap
    Colour fill;    // the bubble's own colour
    bool right = false;  // stands at the right edge of the conversation
    bool mine = false;   // the user's own message
    bool operator==(const Bubble&) const = default;
};

// More bubbles than fit on any chat screen: a picture with more candidates is
// a grid or a pattern, and reading each would take longer than the user waits.
inline constexpr size_t mostBubbles = 40;

// The bubbles top to bottom, or none when the picture's fills do not make a
// chat's layout (too many, side by side, centred, or spanning the width).
// Fewer than two bubbles means the picture is no chat.
std::vector<Bubble> findBubbles(const Picture& picture);

// A flat region of one colour on the half-size grid the search works on.
struct Region {
    Box box;        // on the half-size grid
    Colour fill;    // the mean colour of its pixels
    long count = 0; // its pixels
};

// The regions of the half-size picture (2 × 2 pixels averaged) whose pixels
// lie within `tolerance` of the colour where each region was started, with
// each pixel's region number in `labels` (-1 for pixels of no region: the
// edges and strokes no flat area reached).
std::vector<Region> flatRegions(const Picture& half, int tolerance, std::vector<int>& labels);

// The regions with each pair that touches and whose fills lie within
// `tolerance` of each other made one, their pixels' labels renumbered to
// match. A JPEG coder blurs colour over blocks of eight or sixteen pixels, so
// near a bubble's edge its fill drifts enough to start a region of its own
// beside the rest of the fill, cutting the bubble in two.
std::vector<Region> joined(const std::vector<Region>& regions, std::vector<int>& labels, int width, int tolerance);

// The picture at half size, each pixel the mean of a 2 × 2 square.
Picture halved(const Picture& picture);

// The chat decision on candidate bubbles in a picture `width` pixels wide:
// keeps those standing clearly at one side and lined up with the others of
// that side, marks sides and own messages, orders them top to bottom, and
// gives none when two overlap in height or there are more than mostBubbles.
std::vector<Bubble> arrange(std::vector<Bubble> candidates, int width);

}  // namespace zelko::Layout
