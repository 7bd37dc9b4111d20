/*
 * Decodes an image file through libvips into a packed RGB buffer and copies rectangles out of such
 * buffers. load brings the input to three 8-bit channels step by step, so that the byte count can
 * be checked against width × height × 3 before a Picture is returned. crop relies on that same
 * layout and needs no libvips.
 */
#include "layout/Picture.h"

#include <vips/vips8>

#include "base/Fail.h"
#include "vips/Vips.h"

namespace zelko::Layout {

Picture load(const std::string& path) {
    using vips::VImage;
    Vips::start();
    try {
        VImage image = VImage::new_from_file(path.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        // Checked before write_to_memory makes libvips compute the whole image; the product is
        // taken in 64 bits, so two large sides cannot overflow an int.
        if (int64_t{image.width()} * image.height() > Vips::mostPixels) throw Fail("Could not open the snap");
        if (image.has_alpha()) image = image.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.bands() == 1) image = image.bandjoin({image, image});
        if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
        image = image.cast(VIPS_FORMAT_UCHAR);
        size_t size = 0;
        void* pixels = image.write_to_memory(&size);
        Picture picture{image.width(), image.height(), {}};
        picture.rgb.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
        g_free(pixels);
        if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
            throw Fail("Could not read the snap");
        return picture;
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not open the snap");
    }
}

Picture crop(const Picture& picture, const Box& box) {
    const int left = std::clamp(box.left, 0, picture.width);
    const int top = std::clamp(box.top, 0, picture.height);
    // Never below left, so a box beyond the picture gives an empty part, not a negative size: at
    // width 100, columns 120 to 150 become 100 to 100.
    const int right = std::clamp(box.right(), left, picture.width);
    const int bottom = std::clamp(box.bottom(), top, picture.height);
    Picture part{right - left, bottom - top, {}};
    part.rgb.reserve(static_cast<size_t>(part.width) * part.height * 3);
    for (int y = top; y < bottom; ++y) {
        const auto row = picture.rgb.begin() + (static_cast<ptrdiff_t>(y) * picture.width + left) * 3;
        part.rgb.insert(part.rgb.end(), row, row + part.width * 3);
    }
    return part;
}

}  // namespace zelko::Layout
