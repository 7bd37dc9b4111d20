// Image preparation for the OCR engine: any snap becomes a black-and-white
// PNG with dark text on white, which is what Tesseract reads best.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>

#include <vips/vips8>

#include "Pipeline/Fail.h"
#include "Pipeline/OCR.h"
#include "Pipeline/PrivateFile.h"
#include "Pipeline/Vips.h"

namespace zelko::OCR {

namespace {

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
        pixels = threshold(pixels, static_cast<int>(width), static_cast<int>(height), upscale);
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
