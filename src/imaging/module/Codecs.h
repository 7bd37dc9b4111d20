#pragma once
// The image work done inside the image module, with libvips. Nothing outside
// the module calls these directly: the program reaches them through
// Imaging.h, which loads the module first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zelko::Codecs {

// Takes the bytes a call makes, straight from the image library's buffer,
// which is freed once it returns; it copies what it keeps. It may throw
// std::bad_alloc.
using Take = std::function<void(const void* bytes, size_t size)>;

struct Size {
    int width = 0;
    int height = 0;
};

// The image file flattened onto white, as 8-bit gray, enlarged `upscale`
// times with a cubic kernel: its pixels go to `take`, rows top to bottom, and
// its size is returned. Throws Fail("Could not open the snap") or
// Fail("Could not read the snap").
Size gray(const std::string& source, int upscale, const Take& take);

// The image file's size from its header, as Imaging::size describes it.
Size size(const std::string& source);

// width × height gray pixels enlarged `factor` times with the cubic
// (Catmull-Rom) kernel and edges extended, as the image library's resize
// with its cubic kernel enlarges them: exactly so for a factor of 2.
std::vector<uint8_t> enlarge(const uint8_t* pixels, int width, int height, int factor);

// width × height gray pixels as a PNG, given to `take`. Throws
// Fail("Could not prepare the snap").
void png(std::span<const uint8_t> pixels, int width, int height, const Take& take);

// The image file as a JPEG for the translation server, as Snapshot::jpeg
// describes it, with the same errors; the bytes go to `take`.
void jpeg(const std::string& source, double maxSide, double quality, const Take& take);

}  // namespace zelko::Codecs
