#pragma once
// libvips, started once per process before the first image is touched.
#include <cstdint>

namespace zelko::Vips {

// The most pixels a snap may hold, as the readers will work on it. An 8K
// screen has 33 million; a few bytes of GIF can declare 4 billion, which the
// decoder would then allocate and fill.
inline constexpr int64_t mostPixels = 50'000'000;

// Safe to call from any thread, any number of times. Throws std::runtime_error
// when the library cannot start.
void start();

}  // namespace zelko::Vips
