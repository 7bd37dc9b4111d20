#include "vips/Vips.h"

#include <mutex>
#include <stdexcept>

#include <vips/vips8>

namespace zelko::Vips {

void start() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("zelko") == 0;
        if (!started) return;
        // Snaps are read once each; caching decoded operations only costs memory.
        vips_cache_set_max(0);
        // A snap is whatever file sits at its path, so only the loaders that
        // the library deems safe for untrusted input may read it: PNG, JPEG,
        // WebP, TIFF, GIF and HEIF. The others (PPM, SVG, PDF, ImageMagick
        // and more) are not hardened; a 30-byte PPM that declares a large
        // image keeps the PPM loader busy for over a minute.
        vips_block_untrusted_set(TRUE);
    });
    if (!started) throw std::runtime_error("the image library could not start");
}

}  // namespace zelko::Vips
