// Decoding a snap into gray pixels for the OCR engine's preparation, and
// writing the black-and-white result as a PNG.

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <vips/vips8>

#include "Codecs.h"
#include "base/Fail.h"
#include "vips/Vips.h"

namespace zelko::Codecs {

namespace {

// The image library's limit on either side of an image.
constexpr int64_t largestSide = VIPS_MAX_COORD;

// A buffer the image library allocated, freed with the library's allocator.
using Buffer = std::unique_ptr<void, decltype(&g_free)>;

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

// The snap as one band of 8-bit gray, flattened onto white and enlarged;
// returns how many bytes `take` was given.
size_t toGray(vips::VImage image, int upscale, const Take& take) {
    using vips::VImage;
    const VipsInterpretation interpretation = image.interpretation();
    const bool deep = interpretation == VIPS_INTERPRETATION_RGB16 || interpretation == VIPS_INTERPRETATION_GREY16;
    if (image.has_alpha()) {
        image = image.flatten(VImage::option()->set("background", std::vector<double>{deep ? 65535.0 : 255.0}));
    }
    if (vips_colourspace_issupported(image.get_image())) image = image.colourspace(VIPS_INTERPRETATION_B_W);
    if (image.bands() > 1) image = image.extract_band(0);
    image = image.cast(VIPS_FORMAT_UCHAR);
    // Twice, the factor every snap at one pixel a point is read at, our own
    // enlargement gives the library's cubic resize's pixels in a fraction of
    // its time. Other factors (whose weights the library rounds its own way)
    // stay with the library.
    if (upscale > 1 && upscale != 2) image = image.resize(upscale, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
    size_t size = 0;
    const Buffer pixels(image.write_to_memory(&size), g_free);
    if (upscale != 2) {
        take(pixels.get(), size);
        return size;
    }
    if (size != static_cast<size_t>(image.width()) * image.height()) return 0;
    const std::vector<uint8_t> enlarged =
        enlarge(static_cast<const uint8_t*>(pixels.get()), image.width(), image.height(), upscale);
    take(enlarged.data(), enlarged.size());
    return enlarged.size();
}

}  // namespace

Size gray(const std::string& source, int upscale, const Take& take) {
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

    size_t size = 0;
    try {
        size = toGray(*image, upscale, take);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not open the snap");
    } catch (const std::bad_alloc&) {
        throw Fail("Could not read the snap");
    }
    if (size != static_cast<size_t>(width * height)) throw Fail("Could not read the snap");
    return {static_cast<int>(width), static_cast<int>(height)};
}

void png(std::span<const uint8_t> pixels, int width, int height, const Take& take) {
    using vips::VImage;
    startVips();
    try {
        // The image only reads the pixels it wraps.
        VImage image = VImage::new_from_memory(const_cast<uint8_t*>(pixels.data()), pixels.size(), width, height, 1,
                                               VIPS_FORMAT_UCHAR);
        void* buffer = nullptr;
        size_t size = 0;
        image.write_to_buffer(".png", &buffer, &size);
        const Buffer bytes(buffer, g_free);
        if (!buffer || size == 0) throw Fail("Could not prepare the snap");
        take(bytes.get(), size);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not prepare the snap");
    }
}

}  // namespace zelko::Codecs
