#pragma once
// Which script a recognised word is written in, and which of two readings of
// the same word to keep: the Hebrew model's or the English one's. Pure
// functions, so that the rule can be tested without the engine.
//
// Both models read every word they are shown, and the English model reads a
// short Hebrew word as a Latin one ("זמין" as "pot", "עם" as "DY") with about
// the confidence it has in real English; the Hebrew model reads an English
// word or an address as Hebrew letters with a much lower one. So a Latin
// reading in a Hebrew text is checked against the Hebrew model's reading of
// the same box, and a Hebrew reading the engine was unsure of against the
// English model's; the Hebrew reading wins a close call where the text around
// it is Hebrew.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::WordScript {

struct Letters {
    int hebrew = 0;
    int latin = 0;
    int digits = 0;
};

// The Hebrew letters (U+05D0–U+05EA and the ligatures and presentation forms),
// Latin letters (ASCII and Latin-1/Extended-A) and ASCII digits of UTF-8 text.
inline Letters lettersOf(std::string_view text) {
    Letters letters;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        char32_t c = lead;
        size_t length = 1;
        if (lead >= 0xF0) length = 4, c = lead & 0x07;
        else if (lead >= 0xE0) length = 3, c = lead & 0x0F;
        else if (lead >= 0xC0) length = 2, c = lead & 0x1F;
        for (size_t i = 1; i < length && at + i < text.size(); ++i) c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        if ((c >= 0x05D0 && c <= 0x05EA) || (c >= 0x05F0 && c <= 0x05F2) || (c >= 0xFB1D && c <= 0xFB4F)) ++letters.hebrew;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7))
            ++letters.latin;
        else if (c >= '0' && c <= '9') ++letters.digits;
    }
    return letters;
}

struct Reading {
    std::string_view text;
    float confidence = 0;  // the engine's, 0 to 100
};

// How much surer than the Hebrew model the English one must be to keep a
// Latin reading in a Hebrew text.
inline constexpr float latinMargin = 10;
// The English model reads short Hebrew words as Latin with 90 and more, but
// the Hebrew model never gave English this much: a Hebrew reading this sure
// replaces a Latin one whatever the English model thought.
inline constexpr float sureHebrew = 75;
// Below this a Hebrew reading is no better than noise.
inline constexpr float leastHebrew = 50;
// Below this the engine was unsure of a Hebrew reading: it may be English
// read with the Hebrew model.
inline constexpr float unsureHebrew = 75;
// Below this a Latin reading is in doubt even among Latin words: a chat
// bubble of one Hebrew word read as Latin has no Hebrew around it.
inline constexpr float unsureLatin = 70;
// Below this a digit or two with signs and without letters may be a short
// English word ("OK," read as ",6"); a time or a number read unsurely stays
// what it is, and so do signs without digits (ticks, emoji, bullets), which
// the English model would make a word of.
inline constexpr float unsureSigns = 60;
inline constexpr int mostDigitsOfAWord = 2;
// Latin readings shorter than this are what the English model makes of a
// Hebrew letter or two; they never replace Hebrew.
inline constexpr int shortestLatin = 3;

// Whether a word read as `word` deserves a second reading of its box with the
// other model (the English one for a word without letters): a Latin word when
// the text around it is mostly Hebrew or the engine was unsure of it, a
// Hebrew word or digits and signs the engine was unsure of.
inline bool worthSecondLook(const Reading& word, bool hebrewText) {
    const Letters letters = lettersOf(word.text);
    if (letters.latin > letters.hebrew) return hebrewText || word.confidence < unsureLatin;
    if (letters.hebrew > 0) return word.confidence < unsureHebrew;
    return letters.digits >= 1 && letters.digits <= mostDigitsOfAWord && word.confidence < unsureSigns;
}

// Whether the second reading (`other`, by the other model) replaces the
// first, a reading in the other script.
inline bool otherWins(const Reading& first, const Reading& other, bool hebrewText) {
    const Letters was = lettersOf(first.text), is = lettersOf(other.text);
    const bool otherHebrew = is.hebrew > is.latin;
    // Signs and digits become a word only when the other model is surer.
    if (was.hebrew == 0 && was.latin == 0)
        return !otherHebrew && is.latin >= 2 && other.confidence > first.confidence;
    if (otherHebrew == (was.hebrew > was.latin)) return false;
    const float margin = hebrewText ? latinMargin : 0;
    if (otherHebrew)
        return other.confidence >= leastHebrew &&
               (other.confidence >= sureHebrew || other.confidence + margin > first.confidence);
    return is.latin >= shortestLatin && other.confidence > first.confidence + margin;
}

// The longest Hebrew prefix joined to a foreign word by a hyphen: "ב-",
// "וה-", "שכש-".
inline constexpr int longestPrefix = 3;

// A Hebrew letter or two read alone has little context; this much will do
// beside a surely read Latin word.
inline constexpr float leastPrefix = 30;

// Whether the two sides of a hyphenated word read apart make a Hebrew prefix
// and a Latin word: one to longestPrefix Hebrew letters read with some
// confidence, and a Latin word of two letters or more read surely.
inline bool prefixed(const Reading& prefix, const Reading& word) {
    const Letters before = lettersOf(prefix.text), after = lettersOf(word.text);
    return before.hebrew >= 1 && before.hebrew <= longestPrefix && before.latin == 0 && before.digits == 0 &&
           prefix.confidence >= leastPrefix && after.latin >= 2 && after.hebrew == 0 && word.confidence >= unsureLatin;
}

// A Latin word read without its Hebrew context: zeros standing between
// letters are the letter O ("Z00m" is "Zoom"), in the case of the letter
// before them, and signs the English model read at the word's left end
// ("?Zoom") end the word in the right-to-left line it stands in.
inline std::string latinWord(std::string_view text) {
    std::string word(text);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (size_t at = 0; at < word.size(); ++at) {
        if (word[at] != '0' || at == 0 || !letter(word[at - 1])) continue;
        size_t end = at;
        while (end < word.size() && word[end] == '0') ++end;
        if (end == word.size() || !letter(word[end])) continue;
        const char o = word[at - 1] >= 'a' || word[end] >= 'a' ? 'o' : 'O';
        for (size_t i = at; i < end; ++i) word[i] = o;
    }
    size_t signs = 0;
    while (signs < word.size() && std::string_view("?!.,:;").find(word[signs]) != std::string_view::npos) ++signs;
    return word.substr(signs) + word.substr(0, signs);
}

// Whether a word reads left to right inside a right-to-left line: Latin
// letters, or digits and signs without any Hebrew letter.
inline bool leftToRight(std::string_view text) {
    const Letters letters = lettersOf(text);
    return letters.hebrew == 0 && (letters.latin > 0 || letters.digits > 0);
}

// Whether the last of the left-to-right words at the left end of a mostly
// Hebrew line opens the line as a left-to-right paragraph: a Latin word with
// a comma, colon or semicolon at its right. A line that opens with a Latin word ("OK, אני שולח") is laid
// out left to right, so the sign after the word stays at its right; in a
// right-to-left line the same sign before Hebrew or at the line's end would
// stand at the word's left (",OK").
inline bool opensLeftToRight(std::string_view text) {
    const Letters letters = lettersOf(text);
    return letters.hebrew == 0 && letters.latin > 0 && !text.empty() &&
           std::string_view(",;:").find(text.back()) != std::string_view::npos;
}

// Words sorted by their place on the screen, in reading order: for a
// right-to-left line each run of left-to-right words (with the numbers that
// follow them) reads from the left, for a left-to-right line each run of
// Hebrew words from the right.
template <typename Word>
std::vector<Word> ordered(const std::vector<Word>& visual, bool rightToLeft) {
    const auto against = [&](const Word& word) {
        const Letters letters = lettersOf(word.text);
        return rightToLeft ? leftToRight(word.text) : letters.hebrew > letters.latin;
    };
    const auto latinWord = [](const Word& word) { return lettersOf(word.text).latin > 0; };
    std::vector<Word> line;
    for (size_t at = 0; at < visual.size();) {
        size_t end = at;
        while (end < visual.size() && against(visual[end])) ++end;
        if (end == at) {
            line.push_back(visual[at++]);
            continue;
        }
        std::vector<Word> run(visual.begin() + static_cast<long>(at), visual.begin() + static_cast<long>(end));
        std::reverse(run.begin(), run.end());
        // Numbers before a Latin run belong to the Hebrew around them, and
        // numbers alone keep the line's direction.
        size_t leading = 0;
        if (rightToLeft) {
            if (std::none_of(run.begin(), run.end(), latinWord)) leading = run.size();
            else while (!latinWord(run[leading])) ++leading;
        }
        line.insert(line.end(), run.begin() + static_cast<long>(leading), run.end());
        for (size_t i = leading; i-- > 0;) line.push_back(run[i]);
        at = end;
    }
    return line;
}

// One line's words in reading order, from their boxes and scripts: a line of
// mostly Hebrew words reads from the right, each run of Latin words in it
// (with the numbers that follow them) from the left, and a line of mostly
// Latin words the other way round. A mostly Hebrew line that opens left to
// right (opensLeftToRight) reads the run of left-to-right words at its left
// end first and the rest from the right. The engine orders a run by the script it read the
// words in, so a Hebrew word it first took for Latin stands out of its place
// until the line is ordered again. Word is any type with `text`, `left` and
// `width`.
template <typename Word>
void readingOrder(std::vector<Word>& line) {
    // Counted in words, not letters: one long address must not turn a line
    // of Hebrew around.
    int hebrew = 0, latin = 0;
    for (const Word& word : line) {
        const Letters letters = lettersOf(word.text);
        hebrew += letters.hebrew > letters.latin;
        latin += letters.latin > letters.hebrew;
    }
    const bool rightToLeft = hebrew >= latin && hebrew > 0;
    std::vector<Word> visual = line;
    std::stable_sort(visual.begin(), visual.end(), [&](const Word& a, const Word& b) {
        return rightToLeft ? a.left + a.width > b.left + b.width : a.left < b.left;
    });
    // The run of left-to-right words at the left end, whose last word may
    // open the line.
    size_t start = visual.size();
    while (start > 0 && leftToRight(visual[start - 1].text)) --start;
    if (!rightToLeft || start == visual.size() || start == 0 || !opensLeftToRight(visual[start].text)) {
        line = ordered(visual, rightToLeft);
        return;
    }
    std::vector<Word> opening(visual.begin() + static_cast<long>(start), visual.end());
    std::reverse(opening.begin(), opening.end());
    visual.erase(visual.begin() + static_cast<long>(start), visual.end());
    line = opening;
    const std::vector<Word> rest = ordered(visual, true);
    line.insert(line.end(), rest.begin(), rest.end());
}

}  // namespace zelko::WordScript
