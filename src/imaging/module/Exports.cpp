// The image module's entry points: each runs one piece of Codecs and turns
// whatever it throws into a result code and a text, since no exception may
// leave the module.

#include <exception>
#include <new>
#include <string>

#include "Codecs.h"
#include "imaging/Module.h"
#include "base/Fail.h"

namespace {

// The sink gets the text's length without its terminating null. In `guarded` the text usually
// belongs to the exception being handled, which ends with its handler, so a sink that wants to
// keep it must copy it before returning.
void tell(ZelkoImagingSink failure, void* receiver, const char* text) {
    failure(receiver, text, std::char_traits<char>::length(text));
}

// Hands the bytes a codec makes to the caller's sink.
zelko::Codecs::Take giver(ZelkoImagingSink output, void* receiver) {
    // Both pointers are captured by value because the function object outlives this call's
    // parameters.
    return [output, receiver](const void* bytes, size_t size) { output(receiver, bytes, size); };
}

// Runs `work`, which hands its result to the caller's output sink.
template <typename Work>
int guarded(ZelkoImagingSink failure, void* receiver, const Work& work) {
    // `std::bad_alloc` derives from `std::exception`, so its handler must stand before the general
    // one, or running out of memory would be reported as an ordinary error.
    try {
        work();
        return ZELKO_IMAGING_DONE;
    } catch (const zelko::Fail& error) {
        tell(failure, receiver, error.what());
        return ZELKO_IMAGING_FAIL;
    } catch (const std::bad_alloc& error) {
        tell(failure, receiver, error.what());
        return ZELKO_IMAGING_NO_MEMORY;
    } catch (const std::exception& error) {
        tell(failure, receiver, error.what());
        return ZELKO_IMAGING_ERROR;
    } catch (...) {
        tell(failure, receiver, "the image module failed");
        return ZELKO_IMAGING_ERROR;
    }
}

}  // namespace

extern "C" {

// The size is written only after the codec returns, so on failure both numbers stay as the caller
// left them. The output sink may already have run by then, since the byte count is checked last:
// its bytes count only with ZELKO_IMAGING_DONE. A 300 × 200 snap at upscale 2 gives 600 × 400 and
// 240000 bytes.
__attribute__((visibility("default"))) int zelko_imaging_gray(const char* source, int upscale, int* width,
                                                              int* height, ZelkoImagingSink output,
                                                              ZelkoImagingSink failure, void* receiver) {
    return guarded(failure, receiver, [&] {
        const zelko::Codecs::Size size = zelko::Codecs::gray(source, upscale, giver(output, receiver));
        *width = size.width;
        *height = size.height;
    });
}

__attribute__((visibility("default"))) int zelko_imaging_size(const char* source, int* width, int* height,
                                                              ZelkoImagingSink failure, void* receiver) {
    return guarded(failure, receiver, [&] {
        const zelko::Codecs::Size size = zelko::Codecs::size(source);
        *width = size.width;
        *height = size.height;
    });
}

// The pixels are one gray byte each, so 600 × 400 takes 240000 bytes, and they are only borrowed
// for the call.
__attribute__((visibility("default"))) int zelko_imaging_png(const unsigned char* pixels, size_t size, int width,
                                                             int height, ZelkoImagingSink output,
                                                             ZelkoImagingSink failure, void* receiver) {
    return guarded(failure, receiver,
                   [&] { zelko::Codecs::png({pixels, size}, width, height, giver(output, receiver)); });
}

// Quality is a fraction: 0.8 becomes 80, and results outside 1 to 100 are clamped, so 1.5 becomes
// 100.
__attribute__((visibility("default"))) int zelko_imaging_jpeg(const char* source, double maxSide, double quality,
                                                              ZelkoImagingSink output, ZelkoImagingSink failure,
                                                              void* receiver) {
    return guarded(failure, receiver,
                   [&] { zelko::Codecs::jpeg(source, maxSide, quality, giver(output, receiver)); });
}

}
