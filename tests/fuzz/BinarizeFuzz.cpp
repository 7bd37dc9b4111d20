// Feeds arbitrary bytes, as a snap file, to OCR::binarize, the free reader's
// image preparation. The last byte's lowest bit picks the enlargement (1 or
// 2, the two the reader uses). Only Fail may come out, and a success writes
// a PNG.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "ImageFile.h"
#include "imaging/Imaging.h"
#include "base/Fail.h"
#include "ocr/OCR.h"

namespace {
std::unique_ptr<zelko::fuzz::ImageFile> snap;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelko::fuzz::oneImageThread();
    // The image module is loaded before the first input, so that its coverage
    // counters are in place from the start.
    zelko::Imaging::load();
    snap = std::make_unique<zelko::fuzz::ImageFile>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const int upscale = size > 0 && (data[size - 1] & 1) ? 2 : 1;
    const std::string& source = snap->write(data, size);
    const std::string destination = snap->folder() + "/snap.bw.png";
    try {
        OCR::binarize(source, destination, upscale);
        const int file = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC);
        char signature[8] = {};
        const bool read = file >= 0 && ::read(file, signature, sizeof signature) == sizeof signature;
        if (file >= 0) ::close(file);
        fuzz::require(read && std::string(signature, 8) == "\x89PNG\r\n\x1a\n", "binarize() writes a PNG");
    } catch (const Fail&) {
    }
    ::unlink(destination.c_str());
    return 0;
}
