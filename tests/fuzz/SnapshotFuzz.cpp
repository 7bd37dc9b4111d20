// Feeds arbitrary bytes, as a snap file, to Snapshot::jpeg, the server
// reader's re-encoding. The last byte's lowest bit picks the longest side:
// the server reader's 2000, or 16 so that small seeds are shrunk too. Only
// Fail may come out, and a success is a JPEG.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "ImageFile.h"
#include "imaging/Imaging.h"
#include "base/Fail.h"
#include "readers/Snapshot.h"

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
    const double maxSide = size > 0 && (data[size - 1] & 1) ? 2000 : 16;
    try {
        const std::string jpeg = Snapshot::jpeg(snap->write(data, size), maxSide, 0.85);
        fuzz::require(jpeg.size() > 4 && jpeg.compare(0, 3, "\xFF\xD8\xFF") == 0, "jpeg() gives a JPEG");
    } catch (const Fail&) {
    }
    return 0;
}
