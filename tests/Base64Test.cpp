// The base64 letter scan, on every instruction set this processor has: every
// byte value at every place around the vector widths.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Base64.h"

namespace zelko {
namespace {

bool isLetter(unsigned char byte) {
    return std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(static_cast<char>(byte)) !=
           std::string_view::npos;
}

TEST(Base64, TheLettersRunEndsAtTheFirstByteOutsideTheAlphabet) {
    // Longer than two vectors of the widest instruction set.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string letters;
    while (letters.size() < 150) letters += alphabet;
    letters.resize(150);
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 129u, 150u})
            EXPECT_EQ(Base64::lettersSpan(std::string_view(letters).substr(0, length)), length);
        for (int byte = 0; byte < 256; ++byte) {
            for (std::size_t place = 0; place < letters.size(); ++place) {
                std::string text = letters;
                text[place] = static_cast<char>(byte);
                const std::size_t expected = isLetter(static_cast<unsigned char>(byte)) ? text.size() : place;
                ASSERT_EQ(Base64::lettersSpan(text), expected) << "byte " << byte << " at " << place;
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace zelko
