#pragma once
// A snap decoded into plain RGB pixels, and the small geometry the layout
// reader works with.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace zelko::Layout {

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Colour&) const = default;
};

// The largest difference of one channel: JPEG noise moves each channel a
// little, a different fill moves at least one a lot.
inline int difference(const Colour& a, const Colour& b) {
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// Rec. 601 luma, 0 to 255.
inline int luma(const Colour& colour) { return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000; }

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }   // one past the last column
    int bottom() const { return top + height; }  // one past the last row
    bool contains(int x, int y) const { return x >= left && x < right() && y >= top && y < bottom(); }
    bool operator==(const Box&) const = default;
};

// Three bytes a pixel, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    Colour at(int x, int y) const {
        const uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {pixel[0], pixel[1], pixel[2]};
    }
};

// Any image file libvips reads, flattened onto white, as 8-bit sRGB. Throws
// Fail("Could not open the snap") for what is no image or holds more pixels
// than any screen.
Picture load(const std::string& path);

// The part of the picture inside the box (clipped to the picture).
Picture crop(const Picture& picture, const Box& box);

}  // namespace zelko::Layout
