#pragma once
// Images for the OCR tests, made at test time with libvips so that no binary
// fixtures live in the repository.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

namespace zelko::test {

// Starts libvips for the test's own image work.
void startImages();

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

void writeGray(const std::filesystem::path& path, const GrayImage& image);
// The file decoded as it is stored; fails the calling test when it is not a
// single 8-bit band.
GrayImage readGray(const std::filesystem::path& path);

// One RGB colour.
using Colour = std::vector<double>;

// Text in Noto Sans Hebrew at the given pixel size as ink on a paper-coloured
// rectangle with a margin around it; lines are separated by "\n".
vips::VImage textCard(const std::string& text, int pixelSize, const Colour& ink, const Colour& paper, int margin);

// A chat-like snap: each message is drawn in its own tinted bubble on a
// light background, alternating sides.
vips::VImage chatSnap(const std::vector<std::string>& messages, int pixelSize);

// Bytes of an 8-bit PNG's header: the colour type (0 gray, 2 RGB, 4 gray and
// alpha, 6 RGBA) and bit depth read straight from IHDR.
struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0;
};
PngHeader pngHeader(const std::filesystem::path& path);

// A GIF of a few dozen bytes whose one frame declares width × height pixels
// (each at most 65535): the decoder makes up every pixel but the first.
std::string declaredGif(int width, int height);

}  // namespace zelko::test
