// Finding a chat's bubbles in drawn screens, as JPEG snaps arrive at the
// server: themes, sides, own messages, and the pages that must not pass for
// a chat.
#include <gtest/gtest.h>

#include "support/ChatImages.h"
#include "support/ReadingFixtures.h"
#include "layout/Bubbles.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using Layout::Bubble;
using Layout::Box;
using test::ChatMessage;
using test::ChatTheme;
using test::DrawnBubble;
using vips::VImage;

// The snap as the server gets it: through a JPEG coder and back.
Layout::Picture throughJpeg(const VImage& image, const test::ScratchHome& scratch, int quality = 80) {
    // Each call writes the same file name, so a snap replaces the one before it. The picture
    // returned keeps its pixels in a vector of its own and no longer needs the file.
    const fs::path path = scratch.path() / "snap.jpg";
    test::writeJpeg(image, path, quality);
    return Layout::load(path);
}

// The order counts: tests compare bubble i with message i, top to bottom. The sides alternate, and
// the third message holds a line break, so one bubble of two text lines stands among the one-line
// ones.
const std::vector<ChatMessage> conversation = {
    test::theirs("שלום, מה שלומך?", "10:41"),
    test::own("הכול טוב, תודה", "10:42"),
    test::theirs("נתראה מחר בערב\nבמסעדה ליד הים", "10:45"),
    test::own("מעולה", "10:46"),
};

TEST(LayoutBubbles, ChatsInEveryThemeGiveTheirBubblesInOrder) {
    test::ScratchHome scratch(false);
    const struct {
        const char* name;
        ChatTheme theme;
        int width;
        int pixelSize;
    } cases[] = {
        {"light", ChatTheme::light(), 560, 18},
        {"dark", ChatTheme::dark(), 560, 18},
        {"white text on blue", ChatTheme::blue(), 560, 18},
        {"patterned background", ChatTheme::patterned(), 560, 18},
        {"small text on a wide screen", ChatTheme::light(), 1440, 13},
        {"a sharp screen", ChatTheme::dark(), 900, 28},
    };
    for (const auto& [name, theme, width, pixelSize] : cases) {
        SCOPED_TRACE(name);
        // Declared inside the loop, so that drawn[i] can only be a bubble of this case's screen.
        // The drawing call fills it with the true boxes that the search is measured against.
        std::vector<DrawnBubble> drawn;
        const VImage screen = test::chatScreen(theme, conversation, width, pixelSize, &drawn);
        const std::vector<Bubble> bubbles = Layout::findBubbles(throughJpeg(screen, scratch));
        // An assertion and not an expectation, since the loop below uses the index into the found
        // bubbles for the messages and the drawn boxes too. One bubble too many would read past
        // their ends.
        ASSERT_EQ(bubbles.size(), conversation.size());
        for (size_t i = 0; i < bubbles.size(); ++i) {
            SCOPED_TRACE(i);
            // Side and owner are separate answers that agree in this chat, where own messages
            // stand at the right. They can differ: a left bubble in the right ones' colour also
            // counts as mine.
            EXPECT_EQ(bubbles[i].right, conversation[i].mine);
            EXPECT_EQ(bubbles[i].mine, conversation[i].mine);
            // The search runs at half size: an edge may land a cell of two
            // pixels inside, or a pixel more where JPEG blurs it.
            EXPECT_NEAR(bubbles[i].box.left, drawn[i].left, 3);
            EXPECT_NEAR(bubbles[i].box.top, drawn[i].top, 3);
            // The far edges are compared, not the widths, so that an error at the left edge isn't
            // counted again here. A bubble drawn at 20 and 200 wide may end anywhere from 217 to
            // 223.
            EXPECT_NEAR(bubbles[i].box.right(), drawn[i].left + drawn[i].width, 3);
            EXPECT_NEAR(bubbles[i].box.bottom(), drawn[i].top + drawn[i].height, 3);
            const test::Colour& fill = conversation[i].mine ? theme.mine : theme.others;
            // The fill can't be compared exactly after JPEG, so a small difference is allowed. The
            // casts turn the theme's components into the integers that a layout colour is made of.
            EXPECT_LE(Layout::difference(bubbles[i].fill, {int(fill[0]), int(fill[1]), int(fill[2])}), 6);
        }
    }
}

// With nothing at the right there is no second colour to tell own messages by, and both must stay
// the other person's. Two bubbles are also the fewest that count as a chat here.
TEST(LayoutBubbles, OnlyMessagesFromOneSideStillMakeAChat) {
    test::ScratchHome scratch(false);
    const std::vector<ChatMessage> others = {test::theirs("בוקר טוב", "08:00"), test::theirs("מישהו ער?", "08:01")};
    const auto bubbles = Layout::findBubbles(throughJpeg(test::chatScreen(ChatTheme::light(), others, 560, 18), scratch));
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_FALSE(bubbles[0].mine);
    EXPECT_FALSE(bubbles[1].mine);
}

TEST(LayoutBubbles, PagesThatAreNoChatGiveFewerThanTwoBubbles) {
    test::ScratchHome scratch(false);
    const struct {
        const char* name;
        VImage image;
    } cases[] = {
        {"a lone bubble", test::chatScreen(ChatTheme::light(), {test::theirs("רק הודעה אחת", "09:12")}, 560, 18)},
        {"a document page", test::documentPage({"זהו מסמך רגיל עם פסקה ראשונה.", "ופסקה שנייה, ארוכה יותר, בהמשך."}, 700, 18)},
        {"a table with coloured rows", test::tableRows({"שם", "כתובת", "טלפון", "עיר", "מיקוד"}, 600, 18)},
        {"a web page with coloured panels", test::webPage(900, 18)},
        {"coloured rounded fills with no text", test::emptyBubbles(560, 5)},
        {"hundreds of tiny bubbles", test::tinyBubbles(1200, 300)},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        // The bound is two and not zero, because a page may give one bubble and still be no chat.
        // A caller that takes any found bubble for a chat would be wrong on the first case.
        EXPECT_LT(Layout::findBubbles(throughJpeg(image, scratch)).size(), 2u);
    }
}

TEST(LayoutBubbles, ABubbleWithoutTextIsNoMessage) {
    test::ScratchHome scratch(false);
    VImage screen = test::chatScreen(ChatTheme::light(), conversation, 560, 18);
    // A fourth, empty fill below the others, standing at the left.
    VImage taller = screen.embed(0, 0, screen.width(), screen.height() + 80,
                                 VImage::option()->set("extend", VIPS_EXTEND_COPY)).copy_memory();
    // The 80 rows added below repeat the last row of the screen, so the background goes on without
    // an edge. The fill begins 10 rows into them and is 50 high, which leaves 20 rows of
    // background under it.
    test::fillRounded(taller, {255, 255, 255}, 24, screen.height() + 10, 200, 50, 10);
    const auto bubbles = Layout::findBubbles(throughJpeg(taller, scratch));
    // The count must stay exactly that of the conversation: the empty fill is left out, and its
    // presence doesn't cost the real bubbles their place as a chat.
    EXPECT_EQ(bubbles.size(), conversation.size());
}

TEST(LayoutBubbles, DegenerateSnapsGiveNone) {
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {{"a 1 × 4000 strip", 1, 4000}, {"a 4000 × 1 strip", 4000, 1}, {"one pixel", 1, 1}, {"nothing", 0, 0}};
    for (const auto& [name, width, height] : cases) {
        SCOPED_TRACE(name);
        // Built directly and not through JPEG, since an image without pixels can't be written. The
        // cast comes first so that the product is worked out in size_t: 1 × 4000 gives 12000 grey
        // bytes, 0 × 0 an empty vector. A side of one pixel doesn't fill even one two-pixel cell
        // of the search.
        Layout::Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 128)};
        EXPECT_TRUE(Layout::findBubbles(picture).empty());
    }
}

// A candidate as it stands before arranging: both flags are false, so any true flag in a result
// was set by arrange. Cases that don't turn on colour leave the fill white.
Bubble at(int left, int top, int width, int height, Layout::Colour fill = {255, 255, 255}) {
    return {{left, top, width, height}, fill, false, false};
}

// Sides follow from the gaps to the snap's edges. On a snap 1000 wide, a box from 20 to 220 leaves
// 20 and 780 and is at the left; one from 600 to 900 leaves 600 and 100 and is at the right; the
// chip from 400 to 600 leaves 400 on both sides and belongs to neither.
TEST(LayoutArrange, KeepsSidedStackedBubblesAndDecidesWhoseTheyAre) {
    // Unlike the default white, so colour can decide an owner. A green bubble at the left is mine
    // because one at the right is green too; when both sides are white, colour tells nothing and
    // the side decides.
    const Layout::Colour green{217, 253, 211};
    const struct {
        const char* name;
        std::vector<Bubble> candidates;
        std::vector<std::pair<int, bool>> kept;  // top and mine, top to bottom
    } cases[] = {
        {"sides and order", {at(600, 100, 300, 40, green), at(20, 10, 200, 40)}, {{10, false}, {100, true}}},
        {"a centred date chip goes", {at(20, 10, 200, 40), at(400, 60, 200, 30), at(700, 100, 280, 40, green)},
         {{10, false}, {100, true}}},
        {"a fill nearly as wide as the snap goes", {at(20, 10, 200, 40), at(10, 60, 900, 40)}, {{10, false}}},
        {"a fill inside another goes", {at(20, 10, 300, 100), at(30, 20, 100, 30)}, {{10, false}}},
        {"a bubble out of line with its side goes", {at(20, 10, 200, 40), at(200, 60, 200, 40), at(20, 110, 300, 40)},
         {{10, false}, {110, false}}},
        {"a left bubble in the right ones' colour is mine",
         {at(20, 10, 200, 40), at(20, 60, 200, 40, green), at(700, 110, 280, 40, green)},
         {{10, false}, {60, true}, {110, true}}},
        {"one colour on both sides: only the right ones are mine",
         {at(20, 10, 200, 40), at(700, 60, 280, 40)}, {{10, false}, {60, true}}},
        {"side by side: no chat", {at(20, 10, 200, 80), at(700, 20, 250, 80)}, {}},
    };
    for (const auto& [name, candidates, kept] : cases) {
        SCOPED_TRACE(name);
        const auto bubbles = Layout::arrange(candidates, 1000);
        std::vector<std::pair<int, bool>> got;
        // The tops within a case all differ, so a top is enough to name the candidate that was
        // kept. Comparing the whole list also checks the order, which the first case gives bottom
        // first.
        for (const Bubble& bubble : bubbles) got.emplace_back(bubble.box.top, bubble.mine);
        EXPECT_EQ(got, kept);
    }
}

TEST(LayoutArrange, MoreBubblesThanAnyChatScreenHoldsIsNoChat) {
    std::vector<Bubble> many;
    // Boxes 40 high start every 50 rows, so they share a side and leave 10 rows between them.
    // Nothing but their number can rule them out.
    for (int i = 0; i < int(Layout::mostBubbles); ++i) many.push_back(at(20, i * 50, 200, 40));
    EXPECT_EQ(Layout::arrange(many, 1000).size(), Layout::mostBubbles);
    // One more in the next free place. The limit itself is still allowed, and going past it
    // empties the result instead of cutting it down to the limit.
    many.push_back(at(20, int(Layout::mostBubbles) * 50, 200, 40));
    EXPECT_TRUE(Layout::arrange(many, 1000).empty());
}

TEST(LayoutRegions, TouchingRegionsOfNearlyOneFillBecomeOne) {
    // A 6 × 2 grid: a fill cut in two by JPEG's drift (regions 0 and 1), a
    // different colour beside it (2), and a pixel of no region.
    std::vector<int> labels = {0, 0, 1, 1, 2, -1,
                               0, 0, 1, 1, 2, 2};
    // A label is an index into this list, and -1 marks a pixel of no region. The first two fills
    // differ by 6, 4 and 6, within the 9 passed below; the third is 20 or more away in each
    // channel. It counts 3 pixels in a box of 4 because one of them has no region.
    const std::vector<Layout::Region> regions = {
        {{0, 0, 2, 2}, {210, 250, 200}, 4},
        {{2, 0, 2, 2}, {216, 254, 206}, 4},
        {{4, 0, 2, 2}, {240, 234, 226}, 3},
    };
    const std::vector<Layout::Region> merged = Layout::joined(regions, labels, 6, 9);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].box, (Box{0, 0, 4, 2}));
    EXPECT_EQ(merged[0].count, 8);
    // Halfway between the two fills, which hold four pixels each: 210 and 216 give 213, 250 and
    // 254 give 252, 200 and 206 give 203.
    EXPECT_EQ(merged[0].fill, (Layout::Colour{213, 252, 203}));
    EXPECT_EQ(merged[1].box, (Box{4, 0, 2, 2}));
    // The labels are rewritten in place to match the shorter list: 1 becomes 0, the old 2 becomes
    // 1, and -1 stays. Left as they were, label 2 would point past the end of the merged regions.
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 0, 1, -1, 0, 0, 0, 0, 1, 1}));

    // Regions of one colour that do not touch stay apart.
    std::vector<int> apart = {0, -1, 1};
    // The fills are equal here, so only the unlabelled pixel between the regions keeps them apart.
    EXPECT_EQ(Layout::joined({{{0, 0, 1, 1}, {9, 9, 9}, 1}, {{2, 0, 1, 1}, {9, 9, 9}, 1}}, apart, 3, 9).size(), 2u);
}

TEST(LayoutBubbles, EveryBubbleOfTheReadingFixturesIsFound) {
    // At 15 pixels the green fill of a short own bubble drifted under JPEG
    // beside its time enough to be cut off the rest of the bubble.
    test::ScratchHome scratch(false);
    for (const auto& fixture : test::chatFixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto bubbles = Layout::findBubbles(throughJpeg(fixture.image, scratch, 85));
        // A bubble cut in two would show here as one too many, or below as a side edge in the
        // wrong place. The count must hold before the fixture's lists are indexed.
        ASSERT_EQ(bubbles.size(), fixture.messages.size());
        for (size_t i = 0; i < bubbles.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bubbles[i].mine, fixture.messages[i].mine);
            EXPECT_NEAR(bubbles[i].box.left, fixture.bubbles[i].left, 3);
            EXPECT_NEAR(bubbles[i].box.right(), fixture.bubbles[i].left + fixture.bubbles[i].width, 3);
        }
    }
}

}  // namespace
}  // namespace zelko
