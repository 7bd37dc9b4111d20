// The server reader's re-encoding of a snap into a smaller JPEG.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <vips/vips8>

#include "Codecs.h"
#include "base/Fail.h"
#include "vips/Vips.h"
#include "imaging/TargetSize.h"

namespace zelko::Codecs {

using vips::VImage;

namespace {
VImage load(const std::string& png) {
    try {
        VImage image = VImage::new_from_file(png.c_str(), VImage::option()->set("fail", true));
        // Only the header is read so far: a file that declares more pixels
        // than any screen has is refused before they are decoded.
        if (image.width() <= 0 || image.height() <= 0 ||
            int64_t{image.width()} * image.height() > Vips::mostPixels)
            throw Fail("Could not open the snap");
        // Decoding the whole file here makes a damaged image an unopenable one.
        return image.copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not open the snap");
    }
}

// Opaque 8-bit sRGB over white, at the exact target size.
VImage flattenedAndScaled(VImage image, Imaging::Size target) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
        image = image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    image = image.cast(VIPS_FORMAT_UCHAR);
    if (target.width != image.width() || target.height != image.height()) {
        const double horizontal = static_cast<double>(target.width) / image.width();
        const double vertical = static_cast<double>(target.height) / image.height();
        image = image.resize(horizontal, VImage::option()->set("vscale", vertical)->set("kernel", VIPS_KERNEL_LANCZOS3));
        // Rounding inside the resize may leave a pixel over or under.
        if (image.width() != target.width || image.height() != target.height)
            image = image.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, target.width, target.height,
                                  VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return image;
}
}  // namespace

void jpeg(const std::string& source, double maxSide, double quality, const Take& take) {
    Vips::start();
    VImage image = load(source);
    const Imaging::Size target = Imaging::targetSize(image.width(), image.height(), maxSide);
    if (target.width <= 0 || target.height <= 0) throw Fail("Could not read the snap");
    try {
        VImage ready = flattenedAndScaled(image, target);
        void* buffer = nullptr;
        size_t length = 0;
        const int factor = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
        ready.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", factor)->set("strip", true));
        const std::unique_ptr<void, decltype(&g_free)> bytes(buffer, g_free);
        if (length == 0) throw Fail("Could not prepare the snap");
        take(bytes.get(), length);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not prepare the snap");
    }
}

}  // namespace zelko::Codecs
