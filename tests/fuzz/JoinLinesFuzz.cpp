// Feeds arbitrary bytes, standing for recognised lines, to
// Translator::joinLines. Joining only turns line feeds into spaces: the text
// keeps its length and every other byte. Line feeds before the first text are
// dropped, so the comparison starts after them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "translate/Translator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const std::string text = fuzz::text(data, size);
    const std::string joined = Translator::joinLines(text);
    const std::string kept = text.substr(std::min(text.find_first_not_of('\n'), text.size()));
    fuzz::require(joined.size() == kept.size(), "joinLines() keeps the length");
    for (size_t at = 0; at < kept.size(); ++at) {
        if (kept[at] == '\n') {
            fuzz::require(joined[at] == '\n' || joined[at] == ' ', "a line feed stays or becomes a space");
        } else {
            fuzz::require(joined[at] == kept[at], "joinLines() changes nothing but line feeds");
        }
    }
    return 0;
}
