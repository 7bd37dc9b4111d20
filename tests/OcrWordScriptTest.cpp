// Which script a recognised word is in, which of two models' readings of a
// word is kept, and the reading order of a line once its words are settled.
// The confidences are what the engine gave on the reading fixtures.
#include <gtest/gtest.h>

#include "engine/WordScript.h"

namespace zelko {
namespace {

namespace Script = WordScript;

// Hyphens, colons, points and the shekel sign fall in no count, so "ב-Zoom" gives one Hebrew
// letter and four Latin ones. Accented letters count as Latin, and a Hebrew letter with its point
// counts once. The signs × and ÷ sit among the accented Latin letters in Unicode, so a plain range
// check would wrongly count them.
TEST(OcrWordScript, CountsHebrewAndLatinLettersAndDigits) {
    const struct {
        const char* text;
        int hebrew, latin, digits;
    } cases[] = {
        {"זמין", 4, 0, 0},      {"pot", 0, 3, 0},         {"ב-Zoom", 1, 4, 0},
        {"14:30", 0, 0, 4},     {"45.90 ₪", 0, 0, 4},     {"Ünïcödé", 0, 7, 0},
        {"www.gov.il", 0, 8, 0}, {"שׁ", 1, 0, 0},          {"", 0, 0, 0},
        {"×÷", 0, 0, 0},
    };
    for (const auto& [text, hebrew, latin, digits] : cases) {
        const Script::Letters letters = Script::lettersOf(text);
        EXPECT_EQ(letters.hebrew, hebrew) << text;
        EXPECT_EQ(letters.latin, latin) << text;
        EXPECT_EQ(letters.digits, digits) << text;
    }
}

// Confidence is weighed together with script and surroundings. A Latin word is read again in
// Hebrew text even at 93, while in English text one at 91 is left alone and one at 56 is not. A
// low score is not always enough either: "10:42«" at 40 and a lone tick at 30 are left as they
// are, but ",6" at 50 is read again.
TEST(OcrWordScript, OnlyWordsInDoubtAreReadAgain) {
    const struct {
        const char* name;
        Script::Reading word;
        bool hebrewText;
        bool again;
    } cases[] = {
        {"a Latin word in Hebrew text", {"pot", 93}, true, true},
        {"a Latin word in English text", {"Thursday", 91}, false, false},
        {"an unsure Latin word in English text", {"Onn", 56}, false, true},
        {"a Hebrew word read surely", {"הישיבה", 92}, true, false},
        {"a Hebrew word read unsurely", {"|[,טסף.ץאתש", 9}, true, true},
        {"an unsure Hebrew word in English text", {"וי", 40}, false, true},
        {"digits and signs read surely", {"14:30", 96}, true, false},
        {"digits and signs read unsurely", {",6", 50}, true, true},
        {"a time and its ticks read unsurely", {"10:42«", 40}, true, false},
        {"ticks alone", {"«", 30}, true, false},
    };
    for (const auto& [name, word, hebrewText, again] : cases) EXPECT_EQ(Script::worthSecondLook(word, hebrewText), again) << name;
}

// The higher confidence does not simply win. In Hebrew text "זמין" at 79 replaces "pot" at 93, yet
// "סוחסזת" at 43 leaves "Chrome" at 95 in place. Going the other way, "un" at 47 does not replace
// "הא" at 23, while in English text "van" needs only its 45 against 40.
TEST(OcrWordScript, TheReadingInTheWordsOwnScriptWins) {
    const struct {
        const char* name;
        // The two are not interchangeable: first is the reading already held, and other has to
        // earn its place. False therefore means that first stays.
        Script::Reading first, other;
        bool hebrewText;
        bool otherWins;
    } cases[] = {
        {"a short Hebrew word the English model was sure of", {"pot", 93}, {"זמין", 79}, true, true},
        {"a Hebrew word in a close call", {"yy", 69}, {"גיע", 62}, true, true},
        {"a product name", {"Chrome", 95}, {"סוחסזת", 43}, true, false},
        {"an abbreviation the Hebrew model liked", {"DHL", 94}, {"ורום", 63}, true, false},
        {"an address the Hebrew model made letters of", {"|[,טסף.ץאתש", 9}, {"www.gov.il", 49}, true, true},
        {"two Latin letters never replace Hebrew", {"הא", 23}, {"un", 47}, true, false},
        {"a Hebrew reading that is noise", {"Zoom-3", 34}, {"ב-ח 200", 24}, true, false},
        {"the same script is no second opinion", {"pot", 93}, {"por", 95}, true, false},
        {"digits are no Latin reading", {"לי", 42}, {"4”", 51}, true, false},
        {"a short word read as signs", {",6", 50}, {"OK,", 80}, true, true},
        {"signs the English model is less sure of", {"45.90", 55}, {"AS90", 40}, true, false},
        {"signs never become Hebrew", {",6", 50}, {"וכ", 90}, true, false},
        {"in English text the Latin reading needs no margin", {"ואן", 40}, {"van", 45}, false, true},
    };
    for (const auto& [name, first, other, hebrewText, wins] : cases)
        EXPECT_EQ(Script::otherWins(first, other, hebrewText), wins) << name;
}

// Both sides must hold up for the pair to count as a prefixed word. One or two Hebrew letters pass
// at 75 and 60, but the same single letter fails at 20, and six letters fail even at 90. The right
// side must be Latin letters read with confidence: "Zoom" passes at 96, "Zoom:" fails at 54, and
// "10:30" fails at 96 because it has only digits.
TEST(OcrWordScript, AHebrewPrefixOnALatinWord) {
    const struct {
        const char* name;
        Script::Reading prefix, word;
        bool prefixed;
    } cases[] = {
        {"one letter and a sure name", {"ב", 75}, {"Zoom", 96}, true},
        {"two letters", {"וה", 60}, {"iPhone", 90}, true},
        {"too long for a prefix", {"הפגישה", 90}, {"Zoom", 96}, false},
        {"an unsure Latin side", {"ב", 93}, {"Zoom:", 54}, false},
        {"a prefix that is noise", {"ב", 20}, {"Zoom", 96}, false},
        {"digits after the hyphen", {"ב", 95}, {"10:30", 96}, false},
        {"Latin on both sides", {"e", 80}, {"mail", 96}, false},
    };
    for (const auto& [name, prefix, word, prefixed] : cases) EXPECT_EQ(Script::prefixed(prefix, word), prefixed) << name;
}

// A zero between letters becomes an o in the case of its neighbours, so "Z00m" gives "Zoom" and
// "Z00M" gives "ZOOM". Digits that may be meant stay, as in "B2B", "mp3" and "G0". Signs found at
// the front move to the end in the same order, so "?!Zoom" gives "Zoom?!".
TEST(OcrWordScript, LatinWordsReadWithoutTheirLine) {
    const struct {
        const char* read;
        const char* word;
    } cases[] = {
        {"Z00m", "Zoom"},     {"Z00M", "ZOOM"},  {"?Zoom", "Zoom?"}, {"?!Zoom", "Zoom?!"},
        {"Windows", "Windows"}, {"B2B", "B2B"}, {"100", "100"},     {"mp3", "mp3"},
        {"G0", "G0"},         {"", ""},
    };
    for (const auto& [read, word] : cases) EXPECT_EQ(Script::latinWord(read), word) << read;
}

// A type known only to this test, which readingOrder can take because it is generic over the word
// type. Words are set 20 apart and are 10 wide, so neighbours never overlap.
struct Placed {
    std::string text;
    int left = 0;
    int width = 10;
};

// The space depends on whether anything has been written yet, not on the index, so the first word
// gets none in front.
std::string joined(const std::vector<Placed>& words) {
    std::string result;
    for (const Placed& word : words) result += (result.empty() ? "" : " ") + word.text;
    return result;
}

TEST(OcrWordScript, LinesReadInTheirScriptsOrder) {
    // Each case: the words from left to right on the screen, and the line as read.
    const struct {
        const char* name;
        // Index 0 is the leftmost word, so a purely Hebrew line is listed here in the reverse of
        // its reading order.
        std::vector<const char*> screen;
        // In the Windows case the line is walked from the right, but "Windows" and "11" form a run
        // that keeps its left-to-right order. Two numbers without a Latin word form no such run:
        // 99 and 45 on the screen are read as 45, then 99.
        const char* read;
    } cases[] = {
        {"Hebrew alone reads from the right", {"ראשון", "ביום", "הגיע"}, "הגיע ביום ראשון"},
        {"a Latin run reads from the left", {"עכשיו", "זמין", "Windows", "11", "של", "העדכון"},
         "העדכון של Windows 11 זמין עכשיו"},
        // "מחיר 45 Chrome" looks the same on the screen; a version after a
        // name is the commoner.
        {"a number right of a Latin word follows it", {"Chrome", "45", "מחיר"}, "מחיר Chrome 45"},
        {"numbers alone keep the line's direction", {"מהסניף", "14:30", "בשעה"}, "בשעה 14:30 מהסניף"},
        {"two numbers in a Hebrew line read from the right", {"ש\"ח", "99", "45", "בין"}, "בין 45 99 ש\"ח"},
        {"an address does not turn a Hebrew line around", {"info@example.co.il", "לנו:", "כתבו"},
         "כתבו לנו: info@example.co.il"},
        {"English alone reads from the left", {"Please", "bring", "the", "report."}, "Please bring the report."},
        {"a Hebrew run in an English line reads from the right", {"Say", "טוב", "יום", "to", "all"},
         "Say יום טוב to all"},
        {"digits and signs alone read from the left", {"12:30", "45%", "03-5551234"}, "12:30 45% 03-5551234"},
        // The comma at the Latin word's right shows the line laid out left
        // to right; at its left, it shows a right-to-left line.
        {"a Hebrew line opening with a Latin word reads it first", {"OK,", "הדוח", "את", "שולח", "אני"},
         "OK, אני שולח את הדוח"},
        {"an opening run of Latin words reads first", {"Hi", "Dana,", "שלומך", "מה"}, "Hi Dana, מה שלומך"},
        {"a Latin word with a sign at its left ends a Hebrew line", {",OK", "הדוח", "אני"}, "אני הדוח ,OK"},
        {"a Latin word without a sign at the left end ends the line", {"OK", "ולחצו", "Settings", "את", "פתחו"},
         "פתחו את Settings ולחצו OK"},
        {"a number with a comma opens no line", {"12,", "בשעה", "נפגשים"}, "נפגשים בשעה 12,"},
    };
    for (const auto& [name, screen, read] : cases) {
        std::vector<Placed> line;
        // Given in a shuffled order: the engine's own order is not trusted.
        for (size_t i = 0; i < screen.size(); ++i) line.push_back({screen[i], static_cast<int>(i) * 20});
        // Moves the leftmost word to the back, so lefts of 0, 20 and 40 arrive as 20, 40 and 0.
        // Taking begin() + 1 needs a line that is not empty, so a new case must have at least one
        // word.
        std::rotate(line.begin(), line.begin() + 1, line.end());
        // Reorders the vector in place, and joined then reads the words in the order it finds
        // them.
        Script::readingOrder(line);
        EXPECT_EQ(joined(line), read) << name;
    }
}

}  // namespace
}  // namespace zelko
