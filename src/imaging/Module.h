#pragma once
// What the program and its image module (libzelko-imaging.so) agree
// on. The module holds every use of libvips, whose codecs pull in about eighty
// shared libraries; the program loads it only when a snap is read, so that
// starting the program does not pay for them. The entry points speak C so
// that no C++ exception or object crosses between the two.
#include <cstddef>

extern "C" {

// Takes bytes the module hands back: an image, or the text of a failure.
// `receiver` is the caller's own pointer, passed through unchanged. The bytes
// are the module's until the sink returns. An output sink may throw
// std::bad_alloc, which the module reports as memory running out.
typedef void (*ZelkoImagingSink)(void* receiver, const void* bytes, size_t size);

// What an entry point returns. On anything but `done`, `failure` has been
// given the error's text.
enum ZelkoImagingResult {
    ZELKO_IMAGING_DONE = 0,
    // A Fail: the text is written for the user.
    ZELKO_IMAGING_FAIL = 1,
    // Memory ran out.
    ZELKO_IMAGING_NO_MEMORY = 2,
    // Any other error, such as the image library failing to start.
    ZELKO_IMAGING_ERROR = 3,
};

// Decodes the image file at `source`, flattens it onto white, turns it into
// one band of 8-bit gray and enlarges it `upscale` times; the pixels go to
// `output`, rows top to bottom.
typedef int (*ZelkoImagingGray)(const char* source, int upscale, int* width, int* height, ZelkoImagingSink output,
                                ZelkoImagingSink failure, void* receiver);

// Reads only the header of the image file at `source`: its size in pixels.
// A file that is no image the module decodes, or that holds more pixels than
// a snap may, fails with words that say which.
typedef int (*ZelkoImagingSize)(const char* source, int* width, int* height, ZelkoImagingSink failure,
                                void* receiver);

// Encodes width × height pixels of 8-bit gray as a PNG, which goes to `output`.
typedef int (*ZelkoImagingPng)(const unsigned char* pixels, size_t size, int width, int height,
                               ZelkoImagingSink output, ZelkoImagingSink failure, void* receiver);

// The image file at `source` as a JPEG of at most maxSide pixels on its longer
// side, flattened onto white, at `quality` (0 to 1); the bytes go to `output`.
typedef int (*ZelkoImagingJpeg)(const char* source, double maxSide, double quality, ZelkoImagingSink output,
                                ZelkoImagingSink failure, void* receiver);

}

namespace zelko::Imaging {

// The names the module exports its entry points under.
inline constexpr const char* graySymbol = "zelko_imaging_gray";
inline constexpr const char* pngSymbol = "zelko_imaging_png";
inline constexpr const char* jpegSymbol = "zelko_imaging_jpeg";
inline constexpr const char* sizeSymbol = "zelko_imaging_size";

}  // namespace zelko::Imaging
