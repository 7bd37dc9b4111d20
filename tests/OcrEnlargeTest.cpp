// The snap's enlargement before thresholding: the image module enlarges with
// a cubic kernel of its own, which must give the same pixels as the image
// library's cubic resize, the picture the engine was tuned on.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "imaging/Imaging.h"
#include "support/OcrImages.h"
#include "support/Support.h"

namespace zelko {
namespace {

using vips::VImage;

// The library's own enlargement of the same file, as 8-bit gray.
std::vector<uint8_t> libraryEnlarged(const std::string& path, int factor) {
    VImage image = VImage::new_from_file(path.c_str());
    if (image.bands() > 1) image = image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0);
    image = image.cast(VIPS_FORMAT_UCHAR).resize(factor, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
    size_t size = 0;
    void* pixels = image.write_to_memory(&size);
    std::vector<uint8_t> result(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    g_free(pixels);
    return result;
}

test::GrayImage noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    test::GrayImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.pixels.push_back(static_cast<uint8_t>(level(random)));
    return image;
}

TEST(OcrEnlarge, GivesTheLibrarysCubicResizeOnEverySizeAndFactor) {
    test::startImages();
    test::ScratchHome scratch{false};
    const std::string path = (scratch.path() / "snap.png").string();
    struct Case {
        std::string name;
        int width, height, factor;
    };
    // Odd sizes and images narrower than the kernel reach every edge case of
    // the four-pixel window; 3 is a factor the reader never uses, which the
    // module leaves to the library.
    const std::vector<Case> cases = {
        {"noise", 37, 23, 2}, {"one pixel", 1, 1, 2}, {"one row", 9, 1, 2},   {"one column", 1, 7, 2},
        {"two by two", 2, 2, 2}, {"wide", 301, 5, 2}, {"factor three", 19, 11, 3},
    };
    unsigned seed = 1;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::writeGray(path, noise(row.width, row.height, seed++));
        const Imaging::Gray ours = Imaging::gray(path, row.factor);
        EXPECT_EQ(ours.width, row.width * row.factor);
        EXPECT_EQ(ours.height, row.height * row.factor);
        EXPECT_EQ(ours.pixels, libraryEnlarged(path, row.factor));
    }
}

TEST(OcrEnlarge, GivesTheLibrarysCubicResizeOnAColourChatSnap) {
    test::startImages();
    test::ScratchHome scratch{false};
    const std::string path = (scratch.path() / "chat.png").string();
    test::chatSnap({"שלום, מה שלומך?", "הכל טוב, תודה", "נתראה מחר ב-9"}, 18).write_to_file(path.c_str());
    const Imaging::Gray ours = Imaging::gray(path, 2);
    EXPECT_EQ(ours.pixels, libraryEnlarged(path, 2));
}

}  // namespace
}  // namespace zelko
