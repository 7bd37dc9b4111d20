/*
 * Copies the process environment in one pass, noting whether a default must be appended.
 */
#include "ocr/EngineEnvironment.h"

#include <string_view>

extern char** environ;

namespace zelko::OCR {

std::vector<std::string> engineEnvironment() {
    // The equals sign makes whole names match: OPENAI_API_KEY_OLD=x is still copied.
    constexpr std::string_view limit = "OMP_THREAD_LIMIT=";
    constexpr std::string_view key = "OPENAI_API_KEY=";
    std::vector<std::string> entries;
    bool limited = false;
    // environ itself can be null, as after clearenv().
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with(key)) continue;
        entries.emplace_back(text);
        limited = limited || text.starts_with(limit);
    }
    // An empty OMP_THREAD_LIMIT= also counts as set.
    if (!limited) entries.emplace_back(std::string(limit) + "1");
    return entries;
}

}  // namespace zelko::OCR
