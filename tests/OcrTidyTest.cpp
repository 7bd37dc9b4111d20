// Cleaning the engine's text: what goes, what stays, and in which order.
#include <gtest/gtest.h>

#include "ocr/OCR.h"

namespace zelko {
namespace {

// One row for the tests of tidy; the name serves only to identify a failing row.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// A line stays if it holds at least two letters, where a combining point counts but a digit or
// direction mark does not. Debris goes from the ends only: blanks, tabs, underscores, bars, long
// dashes, and square, curly and angle brackets.
TEST(OcrTidy, KeepsLinesWithTwoLettersTrimmedOfDebris) {
    // Direction marks must not stop the trimming. In the row of marks next to debris, a trim that
    // halted at the mark after the bar would leave the blanks around "ab" in place.
    const Case cases[] = {
        {"bars around a word", "| שלום |", "שלום"},
        {"time of day", "12:30", ""},
        {"one letter and a digit", "a 1", ""},
        {"two Latin letters", "ab", "ab"},
        {"em dashes around a word", "—— שלום ——", "שלום"},
        {"en dashes around a word", "–שלום–", "שלום"},
        {"spaced ASCII hyphen stays", "שלום - עולם", "שלום - עולם"},
        {"ASCII hyphens at the ends stay", "-ab-", "-ab-"},
        {"brackets, braces and angles", "<<[{שלום}]>>", "שלום"},
        {"tabs and underscores", "\t_שלום_\t", "שלום"},
        {"debris inside a line stays", "ab | cd", "ab | cd"},
        {"other brackets stay", "(שלום) «עולם»", "(שלום) «עולם»"},
        {"no-break space is not trimmed", "\u00A0שלום", "\u00A0שלום"},
        {"inner spaces are kept", "שלום    עולם", "שלום    עולם"},
        {"blank and debris lines vanish", "\n\n   \n|_ _|\nab\n\n|\ncd\n", "ab\ncd"},
        {"order kept, no final line feed", "שלום\nעולם\n", "שלום\nעולם"},
        {"one Hebrew letter", "ב", ""},
        {"a letter and its point count as two", "\u05D1\u05B0", "\u05D1\u05B0"},
        {"a digit and a letter", "3א", ""},
        {"a letter and a direction mark", "a\u200E", ""},
        {"marks are removed everywhere", "\u200Fש\u200Fל\u200E \u200EHello\u200F", "של Hello"},
        {"marks next to debris", "|\u200E ab \u200F|", "ab"},
        {"nothing qualifies", "1\n2\n| — |", ""},
        {"empty text", "", ""},
    };
    for (const auto& [name, input, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::tidy(input), expected);
    }
}

// Whatever character split the text, the kept lines are joined with a line feed. A carriage return
// and line feed make two splits with an empty piece between them, which is dropped, so one break
// remains.
TEST(OcrTidy, EveryNewlineCharacterSplitsOnItsOwn) {
    const Case cases[] = {
        {"line feed", "ab\ncd", "ab\ncd"},
        {"line tabulation", "ab\vcd", "ab\ncd"},
        {"form feed", "ab\fcd", "ab\ncd"},
        {"carriage return", "ab\rcd", "ab\ncd"},
        {"carriage return and line feed", "ab\r\ncd", "ab\ncd"},
        {"next line", "ab\u0085cd", "ab\ncd"},
        {"line separator", "ab\u2028cd", "ab\ncd"},
        {"paragraph separator", "ab\u2029cd", "ab\ncd"},
        // Split first, trimmed after: a one-letter piece is dropped on its own.
        {"split before counting", "a\u2028b", ""},
    };
    for (const auto& [name, input, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::tidy(input), expected);
    }
}

// A replacement character is not a letter: the cut-off sequence leaves one Hebrew letter and one
// replacement, so its line is dropped.
TEST(OcrTidy, InvalidBytesBecomeReplacementCharacters) {
    // The stray byte is written in octal because a hex escape would take the following "cd" as
    // more digits. The surrogate's three bytes give three replacements, as ED may not be followed
    // by A0 and neither later byte can start a character.
    const Case cases[] = {
        {"stray byte inside a word", "ab\377cd", "ab\uFFFDcd"},
        {"cut-off sequence", "\xD7\x90\xD7", ""},
        {"only invalid bytes", "\xFE\xFF\xC3", ""},
        {"encoded surrogate", "ab\xED\xA0\x80", "ab\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [name, input, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::tidy(input), expected);
    }
}

// This is a different question from what tidy keeps: a lone full stop is not blank here, though
// tidy drops such a line, and a no-break space is blank here, though tidy does not trim it.
TEST(OcrBlank, OnlyWhiteSpaceAndLineBreaksAreBlank) {
    const struct {
        const char* name;
        std::string text;
        // True for empty text as well, since it holds no character that could make it otherwise.
        bool blank;
    } cases[] = {
        {"empty", "", true},
        {"spaces, tabs and line feeds", " \t\n\r\n ", true},
        {"Unicode spaces and separators", "\u00A0\u2028\u3000\u0085\u2003", true},
        {"a full stop", " . ", false},
        {"a letter", "\nא\n", false},
        {"a zero-width space is not white space", "\u200B", false},
        {"a direction mark is not white space", "\u200E", false},
    };
    for (const auto& [name, text, blank] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::blank(text), blank);
    }
}

}  // namespace
}  // namespace zelko
