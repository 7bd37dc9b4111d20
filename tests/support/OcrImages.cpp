/*
 * Draws test pictures with libvips and moves gray pixels to and from files, while two functions
 * handle image bytes by hand. The functions that use libvips call startImages first, so a test may
 * begin with whichever it needs. textCard turns text into a coverage mask and colours it; chatSnap
 * stacks such cards on one canvas.
 */
#include "support/OcrImages.h"

#include <gtest/gtest.h>

#include "vips/Vips.h"
#include "support/Support.h"

namespace zelko::test {

using vips::VImage;

void startImages() { Vips::start(); }

void writeGray(const std::filesystem::path& path, const GrayImage& image) {
    startImages();
    // libvips reads the vector's memory in place, so the pixels must stay alive until the write
    // ends, which it does within this statement.
    VImage::new_from_memory(const_cast<uint8_t*>(image.pixels.data()), image.pixels.size(), image.width, image.height,
                            1, VIPS_FORMAT_UCHAR)
        .write_to_file(path.c_str());
}

GrayImage readGray(const std::filesystem::path& path) {
    startImages();
    const VImage file = VImage::new_from_file(path.c_str());
    EXPECT_EQ(file.bands(), 1) << path;
    EXPECT_EQ(file.format(), VIPS_FORMAT_UCHAR) << path;
    GrayImage image{file.width(), file.height(), {}};
    size_t size = 0;
    void* pixels = file.write_to_memory(&size);
    image.pixels.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    g_free(pixels);
    return image;
}

VImage textCard(const std::string& text, int pixelSize, const Colour& ink, const Colour& paper, int margin) {
    startImages();
    // At 72 dots per inch a point is a pixel, so the size reads as pixels.
    const std::string font = "Noto Sans Hebrew " + std::to_string(pixelSize);
    const VImage coverage = VImage::text(
        text.c_str(), VImage::option()->set("font", font.c_str())->set("dpi", 72)->set("align", VIPS_ALIGN_HIGH));
    // The added border is filled with 0, no coverage, so the margin comes out as paper.
    const VImage framed = coverage.embed(margin, margin, coverage.width() + 2 * margin, coverage.height() + 2 * margin);
    // Coverage 255 is full ink, 0 bare paper, and the antialiased edges blend.
    return framed.ifthenelse(ink, paper, VImage::option()->set("blend", true)).cast(VIPS_FORMAT_UCHAR);
}

VImage chatSnap(const std::vector<std::string>& messages, int pixelSize) {
    startImages();
    const Colour background = {239, 234, 226};
    const Colour ink = {17, 27, 33};
    const Colour tints[] = {{217, 253, 211}, {255, 255, 255}};
    constexpr int width = 560;
    constexpr int gap = 16;

    std::vector<VImage> bubbles;
    // One gap above each bubble and one below the last: bubbles 40 and 60 high give 16 + 56 + 76 =
    // 148.
    int height = gap;
    for (size_t i = 0; i < messages.size(); ++i) {
        bubbles.push_back(textCard(messages[i], pixelSize, ink, tints[i % 2], pixelSize / 2 + 4));
        height += bubbles.back().height() + gap;
    }
    VImage snap = VImage::black(width, height, VImage::option()->set("bands", 3)).new_from_image(background);
    int top = gap;
    for (size_t i = 0; i < bubbles.size(); ++i) {
        const int left = i % 2 == 0 ? width - gap - bubbles[i].width() : gap;
        // The canvas keeps its size, so a bubble wider than 544 pixels loses what falls outside.
        snap = snap.insert(bubbles[i], left, top);
        top += bubbles[i].height() + gap;
    }
    return snap.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

PngHeader pngHeader(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    // The fields end at byte 25, so shorter files, like those that are not PNG, give an all-zero
    // header.
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {};
    // Without the step through unsigned char, bytes above 127 could turn negative and spoil the
    // joined number.
    const auto byte = [&](size_t at) { return static_cast<int>(static_cast<unsigned char>(bytes[at])); };
    const auto number = [&](size_t at) {
        return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    };
    return {number(16), number(20), byte(24), byte(25)};
}

std::string declaredGif(int width, int height) {
    // GIF stores numbers low byte first: 800 is 0x320 and becomes 0x20, 0x03.
    const auto little = [](int value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
    };
    // A 1 × 1 screen with a two-colour table, then one frame of the declared
    // size whose data codes a single black pixel: clear, 0, end.
    return "GIF89a" + little(1) + little(1) + std::string("\x80\0\0" "\0\0\0\xFF\xFF\xFF", 9) + "," + little(0) +
           little(0) + little(width) + little(height) + std::string("\0\x02\x02\x44\x01\0;", 7);
}

}  // namespace zelko::test
