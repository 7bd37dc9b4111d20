#pragma once
// libvips, started once per process before the first image is touched.
namespace zelko::Vips {

// Safe to call from any thread, any number of times. Throws std::runtime_error
// when the library cannot start.
void start();

}  // namespace zelko::Vips
