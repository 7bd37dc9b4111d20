// Feeds arbitrary bytes as a ~/.zshrc to AI::keyFromProfile. A key found is
// a piece of the profile after "export OPENAI_API_KEY=", without quotes or
// spaces at its ends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "key/KeyStore.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const std::string profile = fuzz::text(data, size);
    const std::optional<std::string> key = AI::keyFromProfile(profile);
    if (!key) return 0;
    fuzz::require(fuzz::validUtf8(profile), "a key comes only from a UTF-8 profile");
    const size_t export_ = profile.find("export OPENAI_API_KEY=");
    fuzz::require(export_ != std::string::npos, "a key comes only from an export line");
    fuzz::require(profile.find(*key, export_ + 22) != std::string::npos, "the key is text of the profile after the export");
    const auto stripped = [](char c) { return c == '"' || c == '\'' || c == ' '; };
    fuzz::require(key->empty() || (!stripped(key->front()) && !stripped(key->back())), "the key's ends are stripped");
    return 0;
}
