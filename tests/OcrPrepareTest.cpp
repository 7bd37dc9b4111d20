// The black-and-white preparation: the thresholding rule against a plain
// reference that sums every window pixel by pixel, then the file path. The
// file is longer than our usual limit because the rule is checked on every
// instruction set the build has, over tables of sizes, borders and inverted
// images that read best together.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "support/OcrImages.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using test::GrayImage;
using vips::VImage;

// The rule written the slow, obvious way: the lower median from a sorted copy,
// and each window summed pixel by pixel.
std::vector<uint8_t> reference(std::vector<uint8_t> gray, int width, int height, int upscale) {
    if (gray.empty()) return gray;
    std::vector<uint8_t> sorted = gray;
    std::sort(sorted.begin(), sorted.end());
    if (sorted[(sorted.size() - 1) / 2] < 110) {
        for (auto& level : gray) level = static_cast<uint8_t>(255 - level);
    }
    const int radius = 20 * upscale;
    std::vector<uint8_t> result(gray.size(), 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            long sum = 0;
            long area = 0;
            for (int row = std::max(0, y - radius); row < std::min(height, y + radius + 1); ++row) {
                for (int column = std::max(0, x - radius); column < std::min(width, x + radius + 1); ++column) {
                    sum += gray[static_cast<size_t>(row * width + column)];
                    ++area;
                }
            }
            const long level = gray[static_cast<size_t>(y * width + x)];
            if (level < sum / area - 12) result[static_cast<size_t>(y * width + x)] = 0;
        }
    }
    return result;
}

// The same picture at 16 bits per sample.
VImage deep(const VImage& image, VipsInterpretation interpretation) {
    return (image.cast(VIPS_FORMAT_USHORT) * 257)
        .cast(VIPS_FORMAT_USHORT)
        .copy(VImage::option()->set("interpretation", interpretation));
}

size_t blackCount(const std::vector<uint8_t>& pixels) { return std::count(pixels.begin(), pixels.end(), 0); }

// How many pixels two same-sized pictures disagree on; all of them when the
// sizes differ.
size_t differingPixels(const std::vector<uint8_t>& one, const std::vector<uint8_t>& other) {
    if (one.size() != other.size()) return std::max(one.size(), other.size());
    size_t count = 0;
    for (size_t i = 0; i < one.size(); ++i) count += one[i] != other[i] ? 1 : 0;
    return count;
}

// Random noise over a base level.
GrayImage noise(int width, int height, int base, int spread, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(-spread, spread);
    GrayImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        image.pixels.push_back(static_cast<uint8_t>(std::clamp(base + offset(random), 0, 255)));
    }
    return image;
}

// Strokes of ink on paper, like glyphs, with a soft gradient across the page.
GrayImage strokes(int width, int height, int paper, int ink, unsigned seed) {
    std::mt19937 random(seed);
    GrayImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(static_cast<uint8_t>(std::clamp(paper - x / 8 + y / 10, 0, 255)));
        }
    }
    std::uniform_int_distribution<int> column(0, width - 1);
    std::uniform_int_distribution<int> row(0, height - 1);
    for (int stroke = 0; stroke < width * height / 60; ++stroke) {
        const int x = column(random);
        const int y = row(random);
        const bool across = stroke % 2 == 0;
        for (int step = 0; step < 6; ++step) {
            const int px = across ? std::min(width - 1, x + step) : x;
            const int py = across ? y : std::min(height - 1, y + step);
            image.pixels[static_cast<size_t>(py * width + px)] = static_cast<uint8_t>(ink);
        }
    }
    return image;
}

// A line of r + 2 pixels (r the radius): 100, then r pixels of 114, then 0. The
// first pixel's window stops one short of the last pixel; counting that pixel
// in would lift the first one from black to white.
GrayImage borderLine(int upscale, bool vertical) {
    const int radius = 20 * upscale;
    GrayImage image{vertical ? 1 : radius + 2, vertical ? radius + 2 : 1, {}};
    image.pixels.assign(static_cast<size_t>(radius + 2), 114);
    image.pixels.front() = 100;
    image.pixels.back() = 0;
    return image;
}

// The rule's inner loops exist once per instruction set; runs the check with
// each one that this processor has, so that none of them goes untested on a
// machine where a wider one would be chosen.
template <typename Check>
void forEachInstructionSet(const Check& check) {
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The same rule through a summed-area table of 64-bit sums, for images too
// large for the plain reference.
std::vector<uint8_t> summedAreaReference(std::vector<uint8_t> gray, int width, int height, int upscale) {
    const size_t count = gray.size();
    if (static_cast<size_t>(std::count_if(gray.begin(), gray.end(), [](uint8_t p) { return p < 110; })) * 2 >= count) {
        for (auto& level : gray) level = static_cast<uint8_t>(255 - level);
    }
    const auto columns = static_cast<size_t>(width);
    std::vector<int64_t> table((columns + 1) * static_cast<size_t>(height + 1), 0);
    auto at = [&](int x, int y) -> int64_t& { return table[static_cast<size_t>(y) * (columns + 1) + static_cast<size_t>(x)]; };
    for (int y = 0; y < height; ++y) {
        int64_t running = 0;
        for (int x = 0; x < width; ++x) {
            running += gray[static_cast<size_t>(y) * columns + static_cast<size_t>(x)];
            at(x + 1, y + 1) = at(x + 1, y) + running;
        }
    }
    const int radius = 20 * upscale;
    std::vector<uint8_t> result(count, 255);
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(0, y - radius);
        const int y1 = std::min(height, y + radius + 1);
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(0, x - radius);
            const int x1 = std::min(width, x + radius + 1);
            const int64_t sum = at(x1, y1) - at(x1, y0) - at(x0, y1) + at(x0, y0);
            const int64_t area = int64_t{x1 - x0} * (y1 - y0);
            const size_t index = static_cast<size_t>(y) * columns + static_cast<size_t>(x);
            if (gray[index] < sum / area - 12) result[index] = 0;
        }
    }
    return result;
}

TEST(OcrThreshold, MatchesThePlainRuleOnEveryFixture) {
    struct Case {
        const char* name;
        GrayImage image;
        int upscale;
    };
    const std::vector<Case> cases = {
        {"one pixel", noise(1, 1, 128, 0, 1), 1},
        {"one row", strokes(60, 1, 220, 30, 2), 1},
        {"one column", strokes(1, 60, 220, 30, 3), 1},
        {"window-sized page", strokes(41, 41, 230, 20, 4), 1},
        {"light page", strokes(57, 43, 235, 25, 5), 1},
        {"dark page", strokes(57, 43, 40, 220, 6), 1},
        {"noise", noise(64, 48, 128, 60, 7), 1},
        {"dark noise", noise(50, 30, 60, 50, 8), 1},
        {"light page, doubled", strokes(90, 70, 235, 25, 9), 2},
        {"dark page, doubled", strokes(85, 90, 30, 200, 10), 2},
        {"noise, doubled", noise(100, 30, 140, 70, 11), 2},
    };
    for (const auto& [name, image, upscale] : cases) {
        SCOPED_TRACE(name);
        const auto expected = reference(image.pixels, image.width, image.height, upscale);
        forEachInstructionSet([&] { EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, upscale), expected); });
    }
    // The fixtures must exercise both outcomes, or the comparison proves little.
    const auto& page = cases[4].image;
    const auto sample = reference(page.pixels, page.width, page.height, 1);
    EXPECT_GT(blackCount(sample), 0u);
    EXPECT_LT(blackCount(sample), sample.size());
}

TEST(OcrThreshold, EveryWidthAroundTheVectorsAndTheWindow) {
    // Rows whose whole-window run is empty, one pixel long, shorter than a
    // vector, or a few vectors and a remainder long: widths around the vector
    // lengths (16 to 64 bytes) and around the window of 41 or 81 pixels.
    const std::vector<int> widths = {1,  2,  3,  5,  7,  15, 16, 17, 31, 32, 33, 40, 41, 42,  43,  47,  48,
                                     49, 57, 63, 64, 65, 79, 80, 81, 82, 83, 97, 98, 113, 127, 128, 129, 145};
    for (const int upscale : {1, 2}) {
        for (const int width : widths) {
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(testing::Message() << "upscale " << upscale << ", width " << width
                                                << (dark ? ", dark" : ", light"));
                const auto seed = static_cast<unsigned>(width * 4 + upscale * 2 + (dark ? 1 : 0));
                const GrayImage image = dark ? strokes(width, 7, 35, 215, seed) : noise(width, 7, 170, 70, seed);
                const auto expected = reference(image.pixels, image.width, image.height, upscale);
                forEachInstructionSet(
                    [&] { EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, upscale), expected); });
            }
        }
    }
}

TEST(OcrThreshold, WindowsLargerThanTheImage) {
    // The radius (40 when doubled) passes every side of these images, so no
    // pixel has a whole window and every window is the whole image or a strip.
    const struct {
        const char* name;
        GrayImage image;
        int upscale;
    } cases[] = {
        {"tiny light", noise(3, 2, 200, 50, 31), 2},
        {"tiny dark", noise(2, 3, 40, 40, 32), 2},
        {"short and wide", noise(70, 3, 150, 80, 33), 2},
        {"narrow and tall", strokes(5, 75, 230, 20, 34), 2},
        {"smaller than the window both ways", strokes(37, 39, 225, 30, 35), 1},
    };
    for (const auto& [name, image, upscale] : cases) {
        SCOPED_TRACE(name);
        const auto expected = reference(image.pixels, image.width, image.height, upscale);
        forEachInstructionSet(
            [&] { EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, upscale), expected); });
    }
}

TEST(OcrThreshold, HugeWindowsKeepExactSums) {
    // At a radius of 1420 a window covers about 8 million pixels, and
    // (level + 13) × area no longer fits 31 bits: the rule must still hold.
    const GrayImage image = noise(2900, 2900, 150, 60, 41);
    const auto expected = summedAreaReference(image.pixels, image.width, image.height, 71);
    EXPECT_GT(blackCount(expected), 0u);
    EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, 71), expected);
    // The same image at the reader's own scale, through the 32-bit sums.
    EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, 2),
              summedAreaReference(image.pixels, image.width, image.height, 2));
}

TEST(OcrThreshold, WritesIntoTheCallersBuffer) {
    const GrayImage page = strokes(120, 50, 230, 25, 51);
    std::vector<uint8_t> blackAndWhite(page.pixels.size(), 7);
    OCR::threshold(page.pixels, blackAndWhite, page.width, page.height, 1);
    EXPECT_EQ(blackAndWhite, reference(page.pixels, page.width, page.height, 1));
    std::vector<uint8_t> tooSmall(page.pixels.size() - 1);
    EXPECT_THROW(OCR::threshold(page.pixels, tooSmall, page.width, page.height, 1), std::invalid_argument);
}

TEST(OcrThreshold, HandWorkedEdges) {
    struct Case {
        const char* name;
        GrayImage image;
        int upscale;
        std::vector<uint8_t> expected;
    };
    auto line = [](std::vector<uint8_t> pixels) { return GrayImage{static_cast<int>(pixels.size()), 1, pixels}; };
    std::vector<uint8_t> twelve(12, 113);
    twelve.push_back(100);  // mean exactly 112: 12 below, stays white
    std::vector<uint8_t> thirteen(12, 114);
    thirteen.push_back(99);  // mean 112.8 truncated to 112: 13 below, black
    std::vector<uint8_t> truncated(12, 114);
    truncated.push_back(100);  // mean 112.9: only truncation keeps it white
    std::vector<uint8_t> thirteenBlack(13, 255);
    thirteenBlack.back() = 0;

    const std::vector<Case> cases = {
        // Median exactly 110: left as it is, so the dark pixel is the ink.
        {"median 110", line({110, 110, 110, 200, 20}), 1, {255, 255, 255, 255, 0}},
        // Median 109: inverted first, so the light pixel becomes the ink.
        {"median 109", line({109, 109, 109, 200, 20}), 1, {255, 255, 255, 0, 255}},
        // An even count's median is the lower of the two middle levels: 109 here.
        {"lower median", line({20, 109, 109, 200, 110, 110}), 1, {255, 255, 255, 0, 255, 255}},
        {"12 below the mean", line(twelve), 1, std::vector<uint8_t>(13, 255)},
        {"13 below the mean", line(thirteen), 1, thirteenBlack},
        {"mean truncated", line(truncated), 1, std::vector<uint8_t>(13, 255)},
    };
    for (const auto& [name, image, upscale, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, upscale), expected);
    }
}

TEST(OcrThreshold, WindowsStopAtTheBorders) {
    for (const int upscale : {1, 2}) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(testing::Message() << "upscale " << upscale << (vertical ? ", column" : ", row"));
            const GrayImage image = borderLine(upscale, vertical);
            std::vector<uint8_t> expected(image.pixels.size(), 255);
            expected.front() = 0;
            expected.back() = 0;
            EXPECT_EQ(OCR::threshold(image.pixels, image.width, image.height, upscale), expected);
            EXPECT_EQ(reference(image.pixels, image.width, image.height, upscale), expected);
        }
    }
}

TEST(OcrThreshold, UniformImagesTurnWhite) {
    for (const int level : {0, 1, 12, 13, 109, 110, 128, 254, 255}) {
        for (const auto& [width, height, upscale] : {std::tuple{7, 5, 1}, {50, 30, 2}, {1, 1, 1}}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << width << "x" << height);
            const std::vector<uint8_t> flat(static_cast<size_t>(width * height), static_cast<uint8_t>(level));
            EXPECT_EQ(OCR::threshold(flat, width, height, upscale), std::vector<uint8_t>(flat.size(), 255));
        }
    }
}

TEST(OcrThreshold, EmptyAndMismatchedInput) {
    EXPECT_TRUE(OCR::threshold({}, 0, 0, 1).empty());
    EXPECT_THROW(OCR::threshold(std::vector<uint8_t>(5, 0), 3, 2, 1), std::invalid_argument);
}

class OcrBinarize : public testing::Test {
protected:
    test::ScratchHome scratch{false};
    fs::path source = scratch.path() / "snap.png";
    fs::path destination = scratch.path() / "snap.bw.png";
};

TEST_F(OcrBinarize, GrayFileAtScaleOneIsExactlyTheRule) {
    for (const auto& [name, page] :
         {std::pair{"light", strokes(120, 80, 235, 25, 21)}, {"dark", strokes(120, 80, 35, 210, 22)}}) {
        SCOPED_TRACE(name);
        test::writeGray(source, page);
        const std::string before = test::readFile(source);
        OCR::binarize(source, destination, 1);

        const auto header = test::pngHeader(destination);
        EXPECT_EQ(header.width, 120);
        EXPECT_EQ(header.height, 80);
        EXPECT_EQ(header.bitDepth, 8);
        EXPECT_EQ(header.colourType, 0) << "8-bit gray with no alpha";
        EXPECT_EQ(test::readGray(destination).pixels, reference(page.pixels, page.width, page.height, 1));
        EXPECT_EQ(test::readFile(source), before) << "the snap itself is never changed";
    }
}

TEST_F(OcrBinarize, ScaleTwoDoublesBothSides) {
    const fs::path gray = scratch.path() / "gray.png";
    test::textCard("שלום עולם", 40, {0, 0, 0}, {255, 255, 255}, 10)
        .gravity(VIPS_COMPASS_DIRECTION_CENTRE, 300, 100, VImage::option()->set("extend", VIPS_EXTEND_WHITE))
        .extract_band(0)
        .write_to_file(gray.c_str());
    fs::copy_file(gray, source);
    test::writeFile(destination, "an older file that must be replaced");
    OCR::binarize(source, destination, 2);

    const auto header = test::pngHeader(destination);
    EXPECT_EQ(header.width, 600);
    EXPECT_EQ(header.height, 200);
    EXPECT_EQ(header.colourType, 0);
    const GrayImage result = test::readGray(destination);
    EXPECT_TRUE(std::all_of(result.pixels.begin(), result.pixels.end(), [](uint8_t p) { return p == 0 || p == 255; }));
    EXPECT_GT(blackCount(result.pixels), 0u) << "the text survives";

    // A smooth enlargement is not pixel doubling: the same rule on a doubled
    // copy of the gray snap gives a blockier, different picture.
    const GrayImage original = test::readGray(gray);
    std::vector<uint8_t> doubled;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 600; ++x) doubled.push_back(original.pixels[static_cast<size_t>(y / 2 * 300 + x / 2)]);
    }
    EXPECT_NE(result.pixels, OCR::threshold(doubled, 600, 200, 2));
}

TEST_F(OcrBinarize, TransparentAreasBecomeWhite) {
    // Black text everywhere, but the left half is fully transparent: only the
    // right half's text may show, and the edge between the halves is no ink.
    const VImage card = test::textCard("שלום עולם שלום עולם", 30, {0, 0, 0}, {255, 255, 255}, 10);
    const int half = card.width() / 2;
    const VImage alpha =
        VImage::black(half, card.height())
            .join(VImage::black(card.width() - half, card.height()).new_from_image(255.0), VIPS_DIRECTION_HORIZONTAL)
            .cast(VIPS_FORMAT_UCHAR);
    const VImage colour = card.bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const VImage gray =
        card.extract_band(0).bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const std::pair<const char*, VImage> cases[] = {
        {"RGBA", colour},
        {"gray and alpha", gray},
        {"16-bit RGBA", deep(colour, VIPS_INTERPRETATION_RGB16)},
        {"16-bit gray and alpha", deep(gray, VIPS_INTERPRETATION_GREY16)},
    };
    std::optional<GrayImage> first;
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        image.write_to_file(source.c_str());
        OCR::binarize(source, destination, 1);

        const GrayImage result = test::readGray(destination);
        ASSERT_EQ(result.width, card.width());
        size_t leftInk = 0;
        size_t rightInk = 0;
        for (int y = 0; y < result.height; ++y) {
            for (int x = 0; x < result.width; ++x) {
                if (result.pixels[static_cast<size_t>(y * result.width + x)] == 0) ++(x < half ? leftInk : rightInk);
            }
        }
        EXPECT_EQ(leftInk, 0u);
        EXPECT_GT(rightInk, 0u);
        // Every storage gives the same picture, give or take rounding.
        if (!first) first = result;
        EXPECT_LT(differingPixels(result.pixels, first->pixels), rightInk / 10);
    }
}

TEST_F(OcrBinarize, ReadsCommonFormatsAlike) {
    // The same black-on-white text stored in several ways must prepare to
    // (nearly) the same picture: colour conversions may round a level by one.
    const VImage card = test::textCard("שלום עולם", 30, {0, 0, 0}, {255, 255, 255}, 12);
    const VImage gray = card.extract_band(0).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const VImage opaque = VImage::black(card.width(), card.height()).new_from_image(255.0).cast(VIPS_FORMAT_UCHAR);
    gray.write_to_file(source.c_str());
    OCR::binarize(source, destination, 1);
    const GrayImage expected = test::readGray(destination);
    ASSERT_GT(blackCount(expected.pixels), 0u);

    const struct {
        const char* name;
        VImage image;
        const char* extension;
    } cases[] = {
        {"RGB PNG", card, ".png"},
        {"RGBA PNG", card.bandjoin(opaque), ".png"},
        {"gray and alpha PNG", gray.bandjoin(opaque), ".png"},
        {"16-bit gray PNG", deep(gray, VIPS_INTERPRETATION_GREY16), ".png"},
        {"16-bit RGBA PNG", deep(card.bandjoin(opaque), VIPS_INTERPRETATION_RGB16), ".png"},
        {"JPEG", card, ".jpg"},
        {"TIFF", card, ".tif"},
        {"WebP", card, ".webp"},
    };
    for (const auto& [name, image, extension] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = scratch.path() / (std::string("snap") + extension);
        image.write_to_file((file.string() + (std::string_view(extension) == ".jpg" ? "[Q=95]" : "")).c_str());
        OCR::binarize(file, destination, 1);
        const GrayImage result = test::readGray(destination);
        EXPECT_LT(differingPixels(result.pixels, expected.pixels), blackCount(expected.pixels) / 10);
    }
}

TEST_F(OcrBinarize, FilesThatAreNotImagesCannotBeOpened) {
    test::writeGray(source, strokes(40, 30, 230, 20, 31));
    const std::string png = test::readFile(source);
    const struct {
        const char* name;
        std::optional<std::string> content;
    } cases[] = {
        {"missing file", std::nullopt},
        {"empty file", ""},
        {"text file", "hello, this is not an image\n"},
        {"truncated PNG", png.substr(0, png.size() / 2)},
        // A format the image library does not trust with outside files.
        {"PPM", "P3\n2 1\n255\n0 0 0 255 255 255\n"},
        {"GIF declaring 4 billion pixels", test::declaredGif(65535, 65535)},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        fs::remove(source);
        if (content) test::writeFile(source, *content);
        try {
            OCR::binarize(source, destination, 1);
            ADD_FAILURE() << "no error";
        } catch (const Fail& fail) {
            EXPECT_STREQ(fail.what(), "Could not open the snap");
        }
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(OcrBinarize, SnapsLargerThanAnyScreenCannotBeOpened) {
    // The limit is 50 million pixels after enlargement; a 4K screen is 8.3.
    const struct {
        int width, height, upscale;
        bool opens;
    } cases[] = {
        {3840, 2160, 1, true},
        {8000, 7000, 1, false},
        {4000, 4000, 2, false},
    };
    for (const auto& [width, height, upscale, opens] : cases) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " enlarged " << upscale << " times");
        test::writeFile(source, test::declaredGif(width, height));
        fs::remove(destination);
        try {
            OCR::binarize(source, destination, upscale);
            EXPECT_TRUE(opens);
            EXPECT_EQ(test::pngHeader(destination).width, width * upscale);
        } catch (const Fail& fail) {
            EXPECT_FALSE(opens) << fail.what();
            EXPECT_STREQ(fail.what(), "Could not open the snap");
        }
    }
}

TEST_F(OcrBinarize, AZeroScaleCannotBeRead) {
    test::writeGray(source, strokes(40, 30, 230, 20, 32));
    try {
        OCR::binarize(source, destination, 0);
        ADD_FAILURE() << "no error";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Could not read the snap");
    }
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(OcrBinarize, WriteErrorsAreTheSystemsOwn) {
    test::writeGray(source, strokes(40, 30, 230, 20, 33));
    const fs::path nowhere = scratch.path() / "missing-folder" / "snap.bw.png";
    try {
        OCR::binarize(source, nowhere, 1);
        ADD_FAILURE() << "no error";
    } catch (const Fail& fail) {
        ADD_FAILURE() << "a Fail: " << fail.what();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace zelko
