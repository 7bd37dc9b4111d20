// The character error rate the readers' fixtures are measured with.
#include <gtest/gtest.h>

#include "support/ErrorRate.h"

namespace zelko {
namespace {

// The rate is the number of edits divided by the truth's length in code points, after both texts
// are normalised. It can pass 1: three letters and a space too many against a truth of two letters
// give 4 / 2 = 2. An empty truth cannot be a divisor, so it gives 0 for an empty reading and 1 for
// "vy".
TEST(ErrorRate, CountsEditsOfCodePointsOverTheTruth) {
    const struct {
        const char* name;
        std::string reading;
        std::string truth;
        double rate;
    } cases[] = {
        {"identical", "שלום עולם", "שלום עולם", 0.0},
        {"one Hebrew letter replaced", "שלום עולמ", "שלום עולם", 1.0 / 9},
        {"one letter missing", "שלם", "שלום", 1.0 / 4},
        {"one letter too many", "שלוום", "שלום", 1.0 / 4},
        {"a Latin guess for a Hebrew word", "por", "זמין", 1.0},
        {"a whole word too many", "הוא בא", "בא", 4.0 / 2},
        {"line breaks and runs of blanks are one space", "שלום\n\n  עולם ", "שלום עולם", 0.0},
        {"a missing space between words counts once", "שלוםעולם", "שלום עולם", 1.0 / 9},
        {"direction marks are invisible", "\u200Fשלום \u200EChrome\u200E", "שלום Chrome", 0.0},
        {"the currency sign is one code point", "45 ש", "45 ₪", 1.0 / 4},
        {"case counts", "Z00M", "Zoom", 3.0 / 4},
        {"an empty truth read as nothing", " \n", "", 0.0},
        {"an empty truth read as something", "vy", "", 1.0},
        {"nothing read where text was", "", "לי.", 1.0},
    };
    for (const auto& [name, reading, truth, rate] : cases) {
        SCOPED_TRACE(name);
        EXPECT_DOUBLE_EQ(test::characterErrorRate(reading, truth), rate);
    }
}

// An edit inserts, deletes or replaces one code point. Swapping neighbours is no single edit, so
// "abc" to "acb" costs 2. Each pair is measured both ways.
TEST(ErrorRate, EditDistanceIsSymmetricAndMinimal) {
    const struct {
        std::u32string from;
        std::u32string to;
        size_t distance;
    } cases[] = {
        {U"kitten", U"sitting", 3},
        {U"", U"abc", 3},
        {U"abc", U"", 3},
        {U"abc", U"acb", 2},
        {U"הדוח", U"NTA", 4},
    };
    for (const auto& [from, to, distance] : cases) {
        EXPECT_EQ(test::editDistance(from, to), distance);
        EXPECT_EQ(test::editDistance(to, from), distance);
    }
}

TEST(ErrorRate, MalformedBytesAreOneReplacementEach) {
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(test::comparable("a\xFF" "b"), U"a\uFFFDb");
    EXPECT_EQ(test::comparable("\xD7"), U"\uFFFD");  // a lead byte cut short
    // Blanks at either end vanish instead of becoming one space.
    EXPECT_EQ(test::comparable(" \u05E9 \t "), U"\u05E9");
}

}  // namespace
}  // namespace zelko
