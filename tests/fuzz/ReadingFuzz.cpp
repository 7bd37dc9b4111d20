// Feeds arbitrary text to Reading::decode, the decoder every reader's JSON
// goes through. Only DecodingError may come out; what decodes must copy out.
#include <cstddef>
#include <cstdint>

#include "reading/Reading.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    try {
        const Reading reading = Reading::decode(fuzz::text(data, size));
        // Strings come out of a JSON parser that rejects bad UTF-8, so the
        // copied texts must be well formed too.
        fuzz::require(fuzz::validUtf8(reading.englishForCopy()), "englishForCopy() is UTF-8");
        fuzz::require(fuzz::validUtf8(reading.originalForCopy()), "originalForCopy() is UTF-8");
    } catch (const DecodingError&) {
    }
    return 0;
}
