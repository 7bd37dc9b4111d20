// Image preparation for the OCR engine: any snap becomes a black-and-white
// PNG with dark text on white, which is what Tesseract reads best.

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include <vips/vips8>

#include "Pipeline/Fail.h"
#include "Pipeline/OCR.h"
#include "Pipeline/PrivateFile.h"
#include "Pipeline/Vips.h"

namespace zelko::OCR {

namespace {

// The thresholding tuning: a lower median below this level means light text on
// a dark background; a pixel must lie more than `contrast` levels below its
// neighbourhood's mean to count as ink.
constexpr int darkMedian = 110;
constexpr int contrast = 12;
constexpr int radiusPerScale = 20;
// The image library's limit on either side of an image.
constexpr int64_t largestSide = VIPS_MAX_COORD;

void ignoreMessage(const char*, GLogLevelFlags, const char*, void*) {}

void startVips() {
    Vips::start();
    // Damaged files make the decoders warn on standard error, where nobody
    // reads it; the error we throw already says what the user needs to know.
    static std::once_flag quiet;
    std::call_once(quiet, [] { g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, ignoreMessage, nullptr); });
}

// Opening reads only the header: the pixels are decoded when toGray() writes
// them out, so decoding errors surface there. Sequential access decodes in
// one pass from the top, so the whole decoded snap never sits in memory.
vips::VImage load(const std::string& source) {
    using vips::VImage;
    return VImage::new_from_file(
        source.c_str(),
        VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
}

// The snap as one band of 8-bit gray, flattened onto white and enlarged.
std::vector<uint8_t> toGray(vips::VImage image, int upscale) {
    using vips::VImage;
    const VipsInterpretation interpretation = image.interpretation();
    const bool deep = interpretation == VIPS_INTERPRETATION_RGB16 || interpretation == VIPS_INTERPRETATION_GREY16;
    if (image.has_alpha()) {
        image = image.flatten(VImage::option()->set("background", std::vector<double>{deep ? 65535.0 : 255.0}));
    }
    if (vips_colourspace_issupported(image.get_image())) image = image.colourspace(VIPS_INTERPRETATION_B_W);
    if (image.bands() > 1) image = image.extract_band(0);
    image = image.cast(VIPS_FORMAT_UCHAR);
    if (upscale > 1) image = image.resize(upscale, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
    size_t size = 0;
    void* pixels = image.write_to_memory(&size);
    std::vector<uint8_t> gray(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    g_free(pixels);
    return gray;
}

std::vector<uint8_t> encode(std::vector<uint8_t>& pixels, int width, int height) {
    using vips::VImage;
    VImage image = VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 1, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(".png", &buffer, &size);
    if (!buffer || size == 0) throw Fail("Could not prepare the snap");
    std::vector<uint8_t> png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return png;
}

}  // namespace

std::vector<uint8_t> threshold(std::vector<uint8_t> gray, int width, int height, int upscale) {
    const size_t columns = static_cast<size_t>(std::max(width, 0));
    const size_t rows = static_cast<size_t>(std::max(height, 0));
    const size_t count = columns * rows;
    if (gray.size() != count) throw std::invalid_argument("the pixels do not match the size");
    if (count == 0) return gray;

    // Light text on a dark background is flipped so that ink is always dark.
    std::array<size_t, 256> histogram{};
    for (size_t i = 0; i < count; ++i) ++histogram[gray[i]];
    int median = 0;
    for (size_t atMost = 0; median < 256; ++median) {
        atMost += histogram[static_cast<size_t>(median)];
        if (atMost * 2 >= count) break;
    }
    if (median < darkMedian) {
        for (size_t i = 0; i < count; ++i) gray[i] = static_cast<uint8_t>(255 - gray[i]);
    }

    // The window slides down the image: columnSums[x] holds the sum of column
    // x over the window's rows, updated by one row in and one row out per
    // step, and a running sum along the row turns those into window sums.
    // Everything stays in whole numbers, so the result is exact, and only one
    // row of sums is kept instead of a table the size of the image.
    const size_t radius = static_cast<size_t>(radiusPerScale) * static_cast<size_t>(std::max(upscale, 1));
    std::vector<uint8_t> result(count);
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

        // A pixel is ink when level < mean / area - contrast with the mean
        // truncated; for whole numbers that is (level + contrast + 1) × area
        // <= sum, which needs no division.
        const int64_t windowRows = static_cast<int64_t>(y1 - y0);
        const uint8_t* row = gray.data() + y * columns;
        uint8_t* out = result.data() + y * columns;
        for (size_t x = 0; x < columns; ++x) {
            const size_t x0 = x > radius ? x - radius : 0;
            const size_t x1 = std::min(columns, x + radius + 1);
            const int64_t sum = prefix[x1] - prefix[x0];
            const int64_t area = static_cast<int64_t>(x1 - x0) * windowRows;
            out[x] = (row[x] + contrast + 1) * area <= sum ? 0 : 255;
        }
    }
    return result;
}

void binarize(const std::string& source, const std::string& destination, int upscale) {
    startVips();
    std::optional<vips::VImage> image;
    try {
        image = load(source);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not open the snap");
    }

    // The enlarged size must stay within what the image library can address.
    const int64_t width = int64_t{image->width()} * upscale;
    const int64_t height = int64_t{image->height()} * upscale;
    if (upscale < 1 || width <= 0 || height <= 0 || width > largestSide || height > largestSide) {
        throw Fail("Could not read the snap");
    }
    // Nothing is decoded yet: a snap that, enlarged, would hold more pixels
    // than any screen has is refused before its pixels and their sums are
    // allocated.
    if (width * height > Vips::mostPixels) throw Fail("Could not open the snap");

    std::vector<uint8_t> pixels;
    try {
        pixels = toGray(*image, upscale);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not open the snap");
    } catch (const std::bad_alloc&) {
        throw Fail("Could not read the snap");
    }
    if (pixels.size() != static_cast<size_t>(width * height)) throw Fail("Could not read the snap");

    try {
        pixels = threshold(std::move(pixels), static_cast<int>(width), static_cast<int>(height), upscale);
    } catch (const std::bad_alloc&) {
        throw Fail("Could not read the snap");
    }

    std::vector<uint8_t> png;
    try {
        png = encode(pixels, static_cast<int>(width), static_cast<int>(height));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not prepare the snap");
    }
    PrivateFile::write(destination, png);
}

}  // namespace zelko::OCR
