// The letter scan is written once with Highway and compiled for every
// instruction set it knows; the best one this processor supports is picked on
// the first call. Highway compiles this file once per instruction set:
// everything outside the HWY_ONCE block below is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "base/Base64.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#ifndef ZELKO_BASE64_LETTER
#define ZELKO_BASE64_LETTER
namespace zelko::Base64::rule {
inline bool letter(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '+' || byte == '/';
}
}  // namespace zelko::Base64::rule
#endif

HWY_BEFORE_NAMESPACE();
namespace zelko::Base64::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t LettersSpan(const uint8_t* HWY_RESTRICT text, size_t count) {
    const hn::ScalableTag<uint8_t> bytes;
    const size_t lanes = hn::Lanes(bytes);
    // A byte lies in a range when its distance above the range's first byte,
    // wrapping around below it, is less than the range's length.
    const auto upperStart = hn::Set(bytes, 'A'), lowerStart = hn::Set(bytes, 'a'), digitStart = hn::Set(bytes, '0');
    const auto alphabetLength = hn::Set(bytes, 26), digitCount = hn::Set(bytes, 10);
    const auto plus = hn::Set(bytes, '+'), slash = hn::Set(bytes, '/');
    const auto letters = [&](size_t at) {
        const auto chunk = hn::LoadU(bytes, text + at);
        return hn::Or(
            hn::Or(hn::Lt(hn::Sub(chunk, upperStart), alphabetLength), hn::Lt(hn::Sub(chunk, lowerStart), alphabetLength)),
            hn::Or(hn::Lt(hn::Sub(chunk, digitStart), digitCount), hn::Or(hn::Eq(chunk, plus), hn::Eq(chunk, slash))));
    };
    size_t at = 0;
    // Four vectors are checked together; the place of a stranger is looked
    // for only in a group that has one.
    for (; at + 4 * lanes <= count; at += 4 * lanes) {
        const auto all = hn::And(hn::And(letters(at), letters(at + lanes)),
                                 hn::And(letters(at + 2 * lanes), letters(at + 3 * lanes)));
        if (!hn::AllTrue(bytes, all)) break;
    }
    for (; at + lanes <= count; at += lanes) {
        const intptr_t first = hn::FindFirstTrue(bytes, hn::Not(letters(at)));
        if (first >= 0) return at + static_cast<size_t>(first);
    }
    while (at < count && rule::letter(text[at])) ++at;
    return at;
}

}  // namespace zelko::Base64::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "base/Base64.h"

namespace zelko::Base64 {

HWY_EXPORT(LettersSpan);

std::size_t lettersSpan(std::string_view text) {
    return HWY_DYNAMIC_DISPATCH(LettersSpan)(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace zelko::Base64
#endif  // HWY_ONCE
