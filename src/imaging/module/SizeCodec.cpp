// An image file's size from its header, for the command-line modes that
// check their input before they read it, so that they can say why a file
// will not do.

#include <cstdint>
#include <string>

#include <vips/vips8>

#include "Codecs.h"
#include "base/Fail.h"
#include "vips/Vips.h"

namespace zelko::Codecs {

Size size(const std::string& source) {
    Vips::start();
    int64_t width = 0, height = 0;
    try {
        // Opening reads the header alone; no pixel is decoded.
        const vips::VImage image = vips::VImage::new_from_file(
            source.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        width = image.width();
        height = image.height();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("not an image Zelko reads");
    }
    if (width <= 0 || height <= 0) throw Fail("not an image Zelko reads");
    if (width * height > Vips::mostPixels)
        throw Fail(std::to_string(width) + " × " + std::to_string(height) + " pixels, more than the " +
                   std::to_string(Vips::mostPixels / 1'000'000) + " million Zelko reads");
    return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace zelko::Codecs
