// What a bubble's recognised words say, decided by pure functions: word boxes
// from the engine's rows, times and the marks beside them, senders and phone
// numbers, and the one-request translation's lines.
#include <gtest/gtest.h>

#include "layout/Message.h"
#include "layout/Recognition.h"
#include "layout/Translation.h"
#include "layout/Words.h"

namespace zelko {
namespace {

using Layout::Box;
using Layout::Line;
using Layout::Word;

TEST(LayoutWords, ParsesTheEnginesWordRows) {
    // Only rows of level 5 carry words, so the header and the rows of levels 1 and 4 give none.
    // Three word rows are skipped as well: one with blank text and confidence -1, one whose block
    // is no number, and one that ends before its height. The carriage return after the second word
    // must not stay in its text.
    const std::string rows =
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
        "1\t1\t0\t0\t0\t0\t0\t0\t400\t100\t-1\t\n"
        "4\t1\t1\t1\t1\t0\t10\t10\t300\t20\t-1\t\n"
        "5\t1\t1\t1\t1\t1\t200\t10\t90\t20\t91.5\tשלום\n"
        "5\t1\t1\t1\t1\t2\t100\t12\t80\t18\t88\tלכולם\r\n"
        "5\t1\t1\t1\t2\t1\t20\t40\t50\t16\t95\t10:45\n"
        "5\t1\t1\t1\t2\t2\t80\t40\t10\t16\t-1\t \n"
        "5\t1\tx\t1\t2\t3\t80\t40\t10\t16\t50\tbroken\n"
        "5\t1\t1\t1\t2\t3\t80\t40\t10\n"
        "5\t1\t1\t1\t3\t1\t20\t70\t50\t16\tsure?\tסוף\n";
    // Each word keeps its confidence; one that is no number counts as sure.
    const std::vector<Word> expected = {
        {{200, 10, 90, 20}, 1, 1, 1, "שלום", 91.5f},
        {{100, 12, 80, 18}, 1, 1, 1, "לכולם", 88},
        {{20, 40, 50, 16}, 1, 1, 2, "10:45", 95},
        {{20, 70, 50, 16}, 1, 1, 3, "סוף", 100},
    };
    EXPECT_EQ(Layout::parseWords(rows), expected);
    EXPECT_TRUE(Layout::parseWords("").empty());
    // Text that isn't a table gives no words and no error, the same as empty output.
    EXPECT_TRUE(Layout::parseWords("not\ttsv\tat all").empty());
}

TEST(LayoutWords, LinesKeepTheEnginesOrderAndRunTopToBottom) {
    const std::vector<Word> words = {
        {{10, 50, 30, 10}, 2, 1, 1, "second"},
        {{200, 10, 90, 20}, 1, 1, 1, "שלום"},
        {{100, 12, 80, 18}, 1, 1, 1, "לכולם"},
        {{60, 52, 30, 10}, 2, 1, 1, "line"},
    };
    // Words belong together when block, paragraph and line agree. The block found first here
    // stands lower, at 50 against 10, so the lines have to be sorted by height. Inside a line the
    // words aren't sorted by their left edge: the Hebrew word at 200 stays before the one at 100,
    // which is its reading order.
    const auto lines = Layout::linesOf(words);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text(), "שלום לכולם");
    EXPECT_EQ(lines[0].box, (Box{100, 10, 190, 20}));
    EXPECT_EQ(lines[1].text(), "second line");
    // The box takes in both words: 10 to 40 and 60 to 90 give a width of 80, and 50 to 60 and 52
    // to 62 give a height of 12.
    EXPECT_EQ(lines[1].box, (Box{10, 50, 80, 12}));
}

TEST(LayoutWords, WordsOnAPageGoToTheBubbleHoldingTheirCentre) {
    const std::vector<Layout::Bubble> bubbles = {{{20, 10, 200, 40}, {}, false, false},
                                                 {{300, 60, 200, 40}, {}, true, true}};
    // Found on a page enlarged twice.
    const std::vector<Word> words = {
        {{60, 30, 40, 20}, 1, 1, 1, "first"},
        {{700, 140, 60, 20}, 1, 1, 2, "second"},
        {{900, 20, 30, 20}, 1, 1, 3, "nowhere"},
    };
    // Centres are brought back to the snap's scale first. The first word's centre, (80, 40),
    // becomes (40, 20), inside the first bubble. The last one's, (915, 30), becomes (457, 15):
    // within the second bubble's width but above its top at 60, so the word is dropped and not
    // given to the nearest bubble.
    const auto owned = Layout::assign(words, bubbles, 2);
    ASSERT_EQ(owned.size(), 2u);
    ASSERT_EQ(owned[0].size(), 1u);
    EXPECT_EQ(owned[0][0].text, "first");
    // In the bubble's own pixels, which start one pixel inside its box.
    EXPECT_EQ(owned[0][0].box, (Box{9, 4, 20, 10}));
    ASSERT_EQ(owned[1].size(), 1u);
    EXPECT_EQ(owned[1][0].box, (Box{49, 9, 30, 10}));
}

// The whole word must be a clock: an hour up to 23, a colon or a dot, and two digits of minutes up
// to 59. A glued AM or PM is allowed, but a letter in front is not.
TEST(LayoutTime, ClockWords) {
    const struct {
        const char* word;
        bool clock;
    } cases[] = {{"10:45", true}, {"9:41", true}, {"09:41", true}, {"21.07", true}, {"9:41PM", true},
                 {"9:41a.m.", true}, {"24:00", false}, {"10:75", false}, {"1045", false}, {"10:4", false},
                 {"a10:45", false}, {"", false}, {"שלום", false}};
    for (const auto& [word, clock] : cases) EXPECT_EQ(Layout::isClock(word), clock) << word;
    EXPECT_TRUE(Layout::isMeridiem("PM"));
    EXPECT_TRUE(Layout::isMeridiem("a.m."));
    EXPECT_FALSE(Layout::isMeridiem("PMS"));
}

TEST(LayoutTime, ClocksInsideTheWordsAtTheTimeCorner) {
    const struct {
        const char* word;
        // Whether the word stands clear of the text. Only then may digits without a colon be a
        // time: "1044" becomes 10:44 when apart and is a plain number otherwise. The last two
        // digits are the minutes, so "944" is 9:44, while "1685" and "2475" fail on the minutes
        // and the hour, and five digits are no time.
        bool apart;
        std::optional<std::string> clock;
    } cases[] = {
        {"10:45", false, "10:45"},      {"*--10:45", false, "10:45"}, {".09:06", false, "09:06"},
        {"ש-09:06", false, "09:06"},    {"9:41PM", false, "9:41PM"},  {"10:45v4", false, std::nullopt},
        {"1044", true, "10:44"},        {"1044", false, std::nullopt}, {"944", true, "9:44"},
        {"/י0908", true, "09:08"},      {"/י0908", false, std::nullopt},
        {"1685", true, std::nullopt},   {"2475", true, std::nullopt}, {"12345", true, std::nullopt},
        {"תשלחו", true, std::nullopt},  {"", true, std::nullopt},
    };
    // Signs or a letter in front of a clock are cut off, but "10:45v4" gives nothing, since there
    // the extra characters follow it.
    for (const auto& [word, apart, clock] : cases) EXPECT_EQ(Layout::clockIn(word, apart), clock) << word;
}

Line line(std::vector<Word> words) {
    Line result;
    // The boxes are joined before the words are moved away; after the move there would be nothing
    // left to measure.
    for (const Word& word : words) result.box = Layout::united(result.box, word.box);
    result.words = std::move(words);
    return result;
}

// All words get the same block, paragraph and line numbers; a case sets its lines apart by the
// line() calls instead. The default height of 14 is that of a small time, and cases give their
// text 20 where the difference in size matters.
Word word(const std::string& text, int left, int top, int width = 40, int height = 14) {
    return {{left, top, width, height}, 1, 1, 1, text};
}

// Place decides as much as form. In a bubble of 300 × 80, a clock at height 5 or one from 130 to
// 170 across is part of the message, while one near either side in the lower half is its time.
TEST(LayoutTime, TheTimeInTheLowerCornerGoesWithTheMarksBesideIt) {
    const Box bubble{0, 0, 300, 80};
    const struct {
        const char* name;
        std::vector<Line> lines;
        std::optional<std::string> time;
        // Which line holds the time; it need not be the last, as a row of misread marks can stand
        // under it. Where no time is expected the 0 is a filler and isn't compared.
        size_t line;
        // Indexes of words within that line: the clock and the marks chained to it by small gaps.
        // The ticks at 54 follow a clock ending at 50 and go with it; "ok" at 200 is too far off
        // and stays. So does the short Hebrew word at 120, though it is only 12 from the bar at
        // 108, because it is text.
        std::vector<size_t> dropped;
    } cases[] = {
        {"alone on the last line with ticks", {line({word("שלום", 200, 10)}), line({word("10:45", 10, 60), word("v4", 54, 60, 16)})},
         "10:45", 1, {0, 1}},
        {"at the end of the last line of text", {line({word("שלום", 200, 50), word("10:45", 240, 60)})}, "10:45", 0, {1}},
        {"with PM after it", {line({word("היי", 200, 10)}), line({word("9:41", 200, 60), word("pm", 244, 60, 20)})},
         "9:41 PM", 1, {0, 1}},
        {"glued PM", {line({word("היי", 200, 10)}), line({word("9:41PM", 240, 60)})}, "9:41 PM", 1, {0}},
        {"a misread colon", {line({word("היי", 200, 10)}), line({word("21.07", 10, 60)})}, "21:07", 1, {0}},
        {"glued to the ticks", {line({word("שלום", 200, 10)}), line({word("*--10:45", 10, 60)})}, "10:45", 1, {0}},
        {"beside the last word, apart and without its colon",
         {line({word("הפרטים", 200, 50, 60, 20), word("1044", 10, 56, 36, 14), word("v4", 50, 56, 16)})}, "10:44", 0, {1, 2}},
        {"digits a word's space from the text are a number",
         {line({word("חדר", 60, 50, 40, 20), word("1044", 10, 50, 40, 20)})}, std::nullopt, 0, {}},
        {"under a last line of marks", {line({word("היי", 200, 10)}), line({word("10:45", 10, 50)}), line({word("W", 10, 66, 10, 10)})},
         "10:45", 1, {0}},
        {"a short Hebrew word chained to the ticks stays",
         {line({word("תשלחו", 200, 50, 60, 20), word("לי.", 120, 50, 30, 20), word("|", 100, 56, 8, 14),
                word("*--10:45", 10, 56, 80, 14)})},
         "10:45", 0, {2, 3}},
        {"a far word is no mark", {line({word("היי", 200, 10)}), line({word("10:45", 10, 60), word("ok", 200, 60, 16)})},
         "10:45", 1, {0}},
        {"a clock in the upper half is text", {line({word("10:45", 10, 5)}), line({word("נפגשים", 200, 60)})}, std::nullopt, 0, {}},
        {"a clock in the middle is text", {line({word("היי", 200, 10)}), line({word("10:45", 130, 60)})}, std::nullopt, 0, {}},
        {"no clock", {line({word("היי", 200, 10)}), line({word("שם", 10, 60)})}, std::nullopt, 0, {}},
        {"no lines", {}, std::nullopt, 0, {}},
    };
    for (const auto& [name, lines, time, index, dropped] : cases) {
        SCOPED_TRACE(name);
        const auto found = Layout::findTime(lines, bubble);
        // Both must agree on whether there is a time, or reading either one below would touch an
        // empty optional.
        ASSERT_EQ(found.has_value(), time.has_value());
        if (!found) continue;
        EXPECT_EQ(found->time, *time);
        EXPECT_EQ(found->line, index);
        std::vector<size_t> words = found->words;
        // Sorted in a copy, because the words may be listed in the order they were reached from
        // the clock. Callers shouldn't count on rising indexes when they remove words.
        std::sort(words.begin(), words.end());
        EXPECT_EQ(words, dropped);
    }
}

// For times whose reading can't be trusted as digits. Only the box is returned, so the place can
// be read again; the wrong text plays no part in the result.
TEST(LayoutTime, AMisreadTimeIsFoundByItsPlaceInTheCorner) {
    const Box bubble{0, 0, 300, 80};
    const struct {
        const char* name;
        std::vector<Line> lines;
        // The box covers the whole run in the corner, ticks included: 230 to 260 and 264 to 280
        // give 230 with a width of 50. A run counts when a wide gap parts it from the text, like
        // the 80 between 70 and 150. A gap of 10 is a word space, and a run starting 120 from the
        // side is too far in.
        std::optional<Box> corner;
    } cases[] = {
        {"beside the last word, read as a word",
         {line({word("תשלחו", 200, 50, 60, 20), word("לי", 150, 50, 30, 20), word("was’", 10, 56, 60, 14)})},
         Box{10, 56, 60, 14}},
        {"with its ticks, at the right",
         {line({word("שלום", 10, 50, 60, 20), word("oo", 230, 56, 30, 14), word("v4", 264, 56, 16, 14)})},
         Box{230, 56, 50, 14}},
        {"on a row of its own under the text", {line({word("היי", 200, 10, 40, 20)}), line({word("11", 10, 60, 30, 14)})},
         Box{10, 60, 30, 14}},
        {"the only line, in one run", {line({word("שלום", 200, 50, 60, 20), word("טוב", 150, 50, 40, 20)})}, std::nullopt},
        {"words a space apart are text",
         {line({word("היי", 200, 10, 40, 20)}), line({word("הפרטים", 70, 50, 60, 20), word("עם", 20, 50, 40, 20)})},
         std::nullopt},
        {"a word of many letters is text",
         {line({word("תשלחו", 200, 50, 60, 20), word("חברים", 10, 50, 60, 20)})}, std::nullopt},
        {"apart in the upper half", {line({word("תשלחו", 200, 10, 60, 20), word("was", 10, 12, 40, 14)})}, std::nullopt},
        {"apart but far from the side",
         {line({word("תשלחו", 230, 50, 60, 20), word("was", 120, 56, 40, 14)})}, std::nullopt},
        {"no lines", {}, std::nullopt},
    };
    for (const auto& [name, lines, corner] : cases) EXPECT_EQ(Layout::timeCorner(lines, bubble), corner) << name;
}

TEST(LayoutWords, AReadingTooShortForItsBoxIsReadAgain) {
    const struct {
        const char* name;
        Word word;
        // True when one or two digits fill a box much too wide for them: 116 × 37 and 97 × 33 are
        // about three times as wide as high. Two real digits at 40 × 30 aren't, and three letters
        // are left alone even at 200 × 30.
        bool again;
    } cases[] = {
        {"a name read as one digit", word("3", 542, 38, 116, 37), true},
        {"a time read as two digits", word("11", 40, 106, 97, 33), true},
        {"a digit as wide as it is tall", word("5", 10, 10, 20, 30), false},
        {"two digits", word("12", 10, 10, 40, 30), false},
        {"a word of three letters in a wide box", word("was", 10, 10, 200, 30), false},
        {"a Hebrew letter", word("ו", 10, 10, 12, 30), false},
    };
    for (const auto& [name, read, again] : cases) EXPECT_EQ(Layout::tooShortForItsBox(read), again) << name;
}

TEST(LayoutSender, NameAndPhoneNumber) {
    // Words in the engine's order, each placed by its left edge.
    const auto sender = [](std::vector<std::pair<std::string, int>> words) {
        std::vector<Word> placed;
        // Each word is 40 wide whatever its text, so the lefts alone carry the order. The parts of
        // a number are joined from left to right, not as the engine listed them: 60 before 120
        // puts the country code first.
        for (const auto& [text, left] : words) placed.push_back(word(text, left, 5));
        return Layout::splitSender(line(placed));
    };
    const struct {
        const char* name;
        // Already worked out while the table is built, so the loop below only compares. The first
        // field is the name and the second the number.
        Layout::SenderLine got;
        // A number without a name fills both fields, so the sender isn't left empty. A plus read
        // apart or behind its digits goes back to the front, the "~" is dropped, and the two
        // digits of "Room 12" stay in the name.
        Layout::SenderLine wanted;
    } cases[] = {
        {"a name alone", sender({{"דנה", 200}}), {"דנה", ""}},
        {"a number at the left of a Hebrew name, its parts out of order",
         sender({{"~דנה", 300}, {"52-555-0134", 120}, {"+972", 60}}), {"דנה", "+972 52-555-0134"}},
        {"a plus read apart", sender({{"יוסי", 300}, {"972", 70}, {"+", 60}, {"52-555-0134", 120}}),
         {"יוסי", "+972 52-555-0134"}},
        {"a plus after its digits", sender({{"יוסי", 300}, {"972+", 60}, {"52-555-0134", 120}}),
         {"יוסי", "+972 52-555-0134"}},
        {"a name before the number", sender({{"~", 10}, {"Dana", 30}, {"+1", 80}, {"(415)", 110}, {"555-0100", 170}}),
         {"Dana", "+1 (415) 555-0100"}},
        {"a number alone", sender({{"+972", 60}, {"52-555-0134", 120}}), {"+972 52-555-0134", "+972 52-555-0134"}},
        {"too few digits for a number", sender({{"Room", 10}, {"12", 60}}), {"Room 12", ""}},
    };
    for (const auto& [name, got, wanted] : cases) EXPECT_EQ(got, wanted) << name;
}

TEST(LayoutSender, TheFirstLineIsASenderWhenItsInkDiffersFromTheRest) {
    using Layout::Colour;
    // Blue is far from both text colours, 203 from black in one channel and 202 from white. The
    // shifted black in the cases is at most 8 away in any channel, which must not make a sender.
    const Colour black{17, 27, 33}, blue{31, 122, 236}, grey{102, 119, 129}, white{233, 237, 239};
    const struct {
        const char* name;
        // One ink for each line, top to bottom, empty where none was found. The first must be
        // there, and so must at least one other to compare it with; an empty one between them is
        // passed over. A single coloured line is therefore no sender.
        std::vector<std::optional<Colour>> inks;
        bool sender;
    } cases[] = {
        {"blue name over black text", {blue, black, black}, true},
        {"a name over light text", {blue, white}, true},
        {"all black", {black, black, black}, false},
        {"JPEG-shifted black", {black, Colour{25, 33, 40}}, false},
        {"one line only", {blue}, false},
        {"a grey line further down is not the first", {black, grey, black}, false},
        {"lines without ink take no part", {blue, std::nullopt, black}, true},
        {"nothing to compare with", {blue, std::nullopt}, false},
        {"a first line without ink", {std::nullopt, black}, false},
    };
    for (const auto& [name, inks, sender] : cases) EXPECT_EQ(Layout::firstLineStandsOut(inks), sender) << name;
}

TEST(LayoutTranslation, OneLineEachAndTheRepliesLines) {
    // Breaks inside a text become spaces and its ends are trimmed, so that one line stands for one
    // text. Without that, three texts with a break in one would go out as four lines, and the
    // reply couldn't be matched back.
    EXPECT_EQ(Layout::oneLineEach({"שלום\nלכולם", " מה נשמע ", "טוב"}), "שלום לכולם\nמה נשמע\nטוב");
    const struct {
        const char* reply;
        // How many texts were sent. The reply is taken only when it has exactly that many lines
        // and none is empty; otherwise there is no result at all, since a line lost or added would
        // put translations under the wrong bubbles.
        size_t count;
        std::optional<std::vector<std::string>> lines;
    } cases[] = {
        {"Hello everyone\nHow are you \nGood", 3, std::vector<std::string>{"Hello everyone", "How are you", "Good"}},
        {"Hello everyone How are you Good", 3, std::nullopt},
        {"Hello\n\nGood", 3, std::nullopt},
        {"Hello\nHow\nGood\nMore", 3, std::nullopt},
        {"Hello", 1, std::vector<std::string>{"Hello"}},
    };
    for (const auto& [reply, count, lines] : cases) EXPECT_EQ(Layout::splitReply(reply, count), lines) << reply;
}

}  // namespace
}  // namespace zelko
