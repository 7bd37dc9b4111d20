#pragma once
// Each bubble made ready for the OCR engine on its own terms: whatever
// differs from the bubble's fill is ink, so dark text on a light bubble,
// white text on a blue one and light text on a dark theme all become dark
// text on white before the free reader's threshold runs.
#include <cstdint>
#include <string>
#include <vector>

#include "layout/Bubbles.h"
#include "layout/Picture.h"

namespace zelko::Layout {

struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // one byte a pixel, 0 black, 255 white
};

// Ink on white: 255 where a pixel has the fill's colour, darker the further
// it lies from it. What lies outside the bubble's rounded outline (reached
// from the picture's edge without crossing the fill) is white.
GrayPicture inkOnWhite(const Picture& bubble, const Colour& fill);

// The bubble's part of the snap as the engine should see it: ink on white,
// enlarged by `upscale`, then thresholded by the free reader's rule.
GrayPicture prepare(const Picture& bubble, const Colour& fill, int upscale);

// Prepared bubbles placed where they stand in a snap of width × height
// (scaled by upscale) on white, for one engine run over all of them.
GrayPicture together(const std::vector<GrayPicture>& prepared, const std::vector<Bubble>& bubbles, int width,
                     int height, int upscale);

// Writes a PNG that only its owner may read; throws as PrivateFile does.
void writePng(const GrayPicture& picture, const std::string& path);

}  // namespace zelko::Layout
