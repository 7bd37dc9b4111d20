// Feeds arbitrary bytes, standing for the OCR engine's output, to OCR::tidy
// and OCR::blank. Tidy text is UTF-8 without direction marks, and tidying it
// again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "ocr/OCR.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const std::string text = fuzz::text(data, size);
    const std::string tidy = OCR::tidy(text);
    fuzz::require(fuzz::validUtf8(tidy), "tidy() gives UTF-8");
    fuzz::require(tidy.find("\u200E") == std::string::npos && tidy.find("\u200F") == std::string::npos,
                  "tidy() drops direction marks");
    fuzz::require(OCR::tidy(tidy) == tidy, "tidy() of tidy text changes nothing");
    // Every kept line holds two letters, and a letter is no white space.
    if (!tidy.empty()) fuzz::require(!OCR::blank(tidy), "tidy text is not blank");
    OCR::blank(text);
    return 0;
}
