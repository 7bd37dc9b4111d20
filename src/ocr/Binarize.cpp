// Image preparation for the OCR engine: any snap becomes a black-and-white
// PNG with dark text on white, which is what Tesseract reads best.

#include <cstdint>
#include <new>

#include "imaging/Imaging.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"

namespace zelko::OCR {

void binarize(const std::string& source, const std::string& destination, int upscale) {
    Imaging::Gray gray = Imaging::gray(source, upscale);
    try {
        gray.pixels = threshold(gray.pixels, gray.width, gray.height, upscale);
    } catch (const std::bad_alloc&) {
        throw Fail("Could not read the snap");
    }
    PrivateFile::write(destination, Imaging::png(gray.pixels, gray.width, gray.height));
}

}  // namespace zelko::OCR
