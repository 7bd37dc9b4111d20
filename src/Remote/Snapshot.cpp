#include "Remote/Snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <vips/vips8>

#include "Pipeline/Fail.h"
#include "Pipeline/Vips.h"

namespace zelko::Snapshot {

using vips::VImage;

Size targetSize(int width, int height, double maxSide) {
    const double scale = std::min(1.0, maxSide / static_cast<double>(std::max(width, height)));
    return {static_cast<int>(width * scale), static_cast<int>(scale * height)};
}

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
VImage flattenedAndScaled(VImage image, Size target) {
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

std::string jpeg(const std::string& png, double maxSide, double quality) {
    Vips::start();
    VImage image = load(png);
    const Size target = targetSize(image.width(), image.height(), maxSide);
    if (target.width <= 0 || target.height <= 0) throw Fail("Could not read the snap");
    try {
        VImage ready = flattenedAndScaled(image, target);
        void* buffer = nullptr;
        size_t length = 0;
        const int factor = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
        ready.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", factor)->set("strip", true));
        std::string bytes(static_cast<const char*>(buffer), length);
        g_free(buffer);
        if (bytes.empty()) throw Fail("Could not prepare the snap");
        return bytes;
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not prepare the snap");
    }
}

}  // namespace zelko::Snapshot
