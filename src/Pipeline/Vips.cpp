#include "Pipeline/Vips.h"

#include <mutex>
#include <stdexcept>

#include <vips/vips8>

namespace zelko::Vips {

void start() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("zelko") == 0;
        // Snaps are read once each; caching decoded operations only costs memory.
        if (started) vips_cache_set_max(0);
    });
    if (!started) throw std::runtime_error("the image library could not start");
}

}  // namespace zelko::Vips
