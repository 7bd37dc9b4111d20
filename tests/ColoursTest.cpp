#include <gtest/gtest.h>

#include "popup/Colours.h"

namespace zelko {
namespace {

TEST(Colours, NameHashAndPaletteIndex) {
    struct Case {
        std::string name;
        std::int64_t hash;
        int index;
    };
    const std::vector<Case> cases = {
        {"Dana", 6383993977, 4},
        {"Mom", 193464622, 1},
        {"\u05D3\u05E0\u05D4", 195051820, 5},   // Hebrew, three scalars
        {std::string(11, 'z'), -4541394174195688477, 3},  // wraps around
        {"", 5381, 5},
        // One scalar above U+FFFF counts once, not as two UTF-16 halves.
        {"\U0001F600", 5381 * 33 + 0x1F600, (5381 * 33 + 0x1F600) % 7},
        // A stray byte that is not UTF-8 counts as U+FFFD.
        {"\xff", 5381 * 33 + 0xFFFD, (5381 * 33 + 0xFFFD) % 7},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(Colours::nameHash(row.name), row.hash) << row.name;
        EXPECT_EQ(Colours::nameIndex(row.name), row.index) << row.name;
    }
}

TEST(Colours, EveryNameGetsAPaletteEntry) {
    // Long names of every kind wrap many times; the index stays in range and
    // the same name always gives the same entry.
    for (const std::string& name : {std::string(1000, 'z'), std::string(333, '\x7f'), std::string("\xf0\x9f\x98\x80") + "abc"}) {
        const int index = Colours::nameIndex(name);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, Colours::paletteSize);
        EXPECT_EQ(Colours::nameColour(name), Colours::paletteEntry(index));
    }
    EXPECT_EQ(Colours::paletteEntry(4), (Colours::Rgb{0.70, 0.20, 0.30}));
    EXPECT_EQ(Colours::nameColour("Mom"), (Colours::Rgb{0.00, 0.50, 0.45}));
    EXPECT_THROW(Colours::paletteEntry(7), std::out_of_range);
}

TEST(Colours, BubbleFillBySchemeAndOwner) {
    EXPECT_EQ(Colours::fill(true, false), (Colours::Rgb{0.85, 0.97, 0.82}));
    EXPECT_EQ(Colours::fill(true, true), (Colours::Rgb{0.00, 0.33, 0.27}));
    EXPECT_EQ(Colours::fill(false, false), (Colours::Rgb{1, 1, 1}));
    EXPECT_EQ(Colours::fill(false, true), (Colours::Rgb{0.22, 0.22, 0.22}));
}

}  // namespace
}  // namespace zelko
