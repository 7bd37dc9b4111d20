#pragma once
// Scanning base64 text at memory speed. A picture travels as a few hundred
// kilobytes of base64 that the server checks and passes on; looking at it
// one letter at a time cost more than reading it from the network.
#include <cstddef>
#include <string_view>

namespace zelko::Base64 {

// The length of the run of base64 letters (RFC 4648's alphabet: A-Z, a-z,
// 0-9, '+' and '/', without the padding '=') that starts the text.
std::size_t lettersSpan(std::string_view text);

}  // namespace zelko::Base64
