#include "layout/Message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/WordScript.h"
#include "ocr/OCR.h"

namespace zelko::Layout {

namespace {

// Letters and marks, as the free reader's tidying counts them.
int letterCount(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int count = 0;
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1))
        if (U_GET_GC_MASK(unicode.char32At(at)) & (U_GC_L_MASK | U_GC_M_MASK)) ++count;
    return count;
}

int codePoints(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// What the engine makes of ticks, clocks and other small marks: a few
// characters and hardly a letter ("v4", "W", "«"). Two Hebrew letters are a
// short word ("לי."), which the engine never made of ticks.
bool isMark(std::string_view word) {
    return codePoints(word) <= 3 && letterCount(word) <= 2 && WordScript::lettersOf(word).hebrew < 2 && !isClock(word);
}

const std::regex& clockPattern() {
    static const std::regex pattern(R"(^([012]?[0-9])[:.]([0-5][0-9])((?:[AaPp]\.?[Mm]\.?)?)$)");
    return pattern;
}

std::string trimmedOf(std::string text, std::string_view junk) {
    const size_t first = text.find_first_not_of(junk);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(junk);
    return text.substr(first, last - first + 1);
}

std::string upper(std::string text) {
    std::string result;
    for (const char c : text)
        if (c != '.') result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The height of the bubble's text: the median of its words with letters.
int textHeight(const std::vector<Line>& lines) {
    std::vector<int> heights;
    for (const Line& line : lines)
        for (const Word& word : line.words)
            if (letterCount(word.text) >= 2) heights.push_back(word.box.height);
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// A line's words in reading order by the engine's rules for scripts.
std::vector<Word> inReadingOrder(const std::vector<Word>& words) {
    struct Placed {
        std::string text;
        int left = 0;
        int width = 0;
        size_t index = 0;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < words.size(); ++i) placed.push_back({words[i].text, words[i].box.left, words[i].box.width, i});
    WordScript::readingOrder(placed);
    std::vector<Word> result;
    for (const Placed& word : placed) result.push_back(words[word.index]);
    return result;
}

}  // namespace

std::optional<std::string> clockIn(std::string_view word, bool apart) {
    if (isClock(word)) return std::string(word);
    // The ticks or a stray mark glued to either side: a few characters
    // without digits.
    static const std::regex glued(R"(^[^0-9]{0,6}?([012]?[0-9][:.][0-5][0-9](?:[AaPp]\.?[Mm]\.?)?)[^0-9]{0,6}$)");
    static const std::regex bare(R"(^[^0-9]{0,6}?([012]?[0-9])([0-5][0-9])[^0-9]{0,6}$)");
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_match(word.begin(), word.end(), match, glued) && isClock(match[1].str())) return match[1].str();
    if (apart && std::regex_match(word.begin(), word.end(), match, bare)) {
        const std::string clock = match[1].str() + ":" + match[2].str();
        if (isClock(clock)) return clock;
    }
    return std::nullopt;
}

bool isClock(std::string_view word) {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(word.begin(), word.end(), match, clockPattern())) return false;
    return std::stoi(match[1].str()) <= 23;
}

bool isMeridiem(std::string_view word) {
    const std::string letters = upper(std::string(word));
    return letters == "AM" || letters == "PM";
}

std::optional<TimeMark> findTime(const std::vector<Line>& lines, const Box& bubble) {
    // A time stands apart from the text, further than words are spaced (half
    // the text's height),
    // which tells a time read without its colon from a number in the text.
    const int height = textHeight(lines);
    const auto apart = [&](const std::vector<Word>& words, size_t at) {
        const Box& box = words[at].box;
        const int space = std::max(height, box.height);
        for (size_t other = 0; other < words.size(); ++other) {
            if (other == at || isMark(words[other].text)) continue;
            const Box& near = words[other].box;
            if (std::max(near.left - box.right(), box.left - near.right()) < space) return false;
        }
        return true;
    };
    // From the bottom up, past lines of marks only, to the first line with words.
    for (size_t back = 0; back < lines.size() && back < 2; ++back) {
        const size_t index = lines.size() - 1 - back;
        const std::vector<Word>& words = lines[index].words;
        for (size_t at = words.size(); at-- > 0;) {
            const Word& word = words[at];
            const auto clock = clockIn(word.text, apart(words, at));
            if (!clock) continue;
            const int middle = word.box.left + word.box.width / 2;
            // Beside the one line of a short message the time reaches below
            // the middle only with its lower part.
            const bool low = word.box.bottom() >= bubble.top + bubble.height / 2;
            // Nearer a side than the middle, or, in a bubble hardly wider
            // than the time, against a side.
            const bool cornered = std::min(middle - bubble.left, bubble.right() - middle) < bubble.width * 3 / 8 ||
                                  std::min(word.box.left - bubble.left, bubble.right() - word.box.right()) <= 2 * word.box.height;
            if (!low || !cornered) continue;

            std::smatch parts;
            const std::string text = *clock;
            std::regex_match(text, parts, clockPattern());
            TimeMark mark;
            mark.line = index;
            mark.time = parts[1].str() + ":" + parts[2].str();
            if (parts[3].length() > 0) mark.time += " " + upper(parts[3].str());
            mark.words.push_back(at);
            // The AM or PM after it, and the marks chained to it by small gaps.
            Box cluster = word.box;
            const int reach = word.box.height * 3 / 2;
            bool grew = true;
            while (grew) {
                grew = false;
                for (size_t other = 0; other < words.size(); ++other) {
                    if (std::find(mark.words.begin(), mark.words.end(), other) != mark.words.end()) continue;
                    const Box& box = words[other].box;
                    const int gap = std::max(box.left - cluster.right(), cluster.left - box.right());
                    if (gap > reach) continue;
                    const bool meridiem = isMeridiem(words[other].text);
                    if (!meridiem && !isMark(words[other].text)) continue;
                    if (meridiem && mark.time.find('M') == std::string::npos)
                        mark.time += " " + upper(words[other].text);
                    mark.words.push_back(other);
                    cluster = united(cluster, box);
                    grew = true;
                }
            }
            return mark;
        }
        // A last line that holds words is where the time would be.
        const bool onlyMarks = std::all_of(words.begin(), words.end(), [](const Word& w) { return isMark(w.text); });
        if (!onlyMarks) break;
    }
    return std::nullopt;
}

std::optional<Box> timeCorner(const std::vector<Line>& lines, const Box& bubble) {
    if (lines.empty() || lines.back().words.empty()) return std::nullopt;
    // Without words of two letters, the marks' own height will do.
    int height = textHeight(lines);
    if (height == 0) height = lines.back().words.front().box.height;
    std::vector<Word> words = lines.back().words;
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.left < b.box.left; });
    // Runs of words no further apart than the text's height.
    std::vector<std::vector<Word>> runs{{words.front()}};
    for (size_t i = 1; i < words.size(); ++i) {
        Box run;
        for (const Word& word : runs.back()) run = united(run, word.box);
        if (words[i].box.left - run.right() > height) runs.emplace_back();
        runs.back().push_back(words[i]);
    }
    // A last line that is one run is the time's own row only under text.
    if (runs.size() == 1 && lines.size() < 2) return std::nullopt;
    // What the engine made of a time and its ticks: a few short words with
    // hardly a letter.
    constexpr int mostLetters = 4;
    constexpr size_t mostWords = 3;
    // Of the two ends, the one with fewer letters.
    std::optional<Box> corner;
    int fewest = mostLetters + 1;
    for (const auto* run : {&runs.front(), &runs.back()}) {
        Box box;
        int letters = 0;
        for (const Word& word : *run) box = united(box, word.box), letters += letterCount(word.text);
        if (letters >= fewest || run->size() > mostWords) continue;
        const bool low = box.bottom() >= bubble.top + bubble.height / 2;
        const bool cornered = run == &runs.front() ? box.left - bubble.left <= 2 * height
                                                   : bubble.right() - box.right() <= 2 * height;
        if (low && cornered) corner = box, fewest = letters;
    }
    return corner;
}

SenderLine splitSender(const Line& line) {
    const auto phoneLike = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || std::strchr("+()-.", c); });
    };
    std::vector<Word> number;
    std::string name;
    for (const Word& word : line.words) {
        if (phoneLike(word.text)) {
            number.push_back(word);
        } else {
            name += (name.empty() ? "" : " ") + word.text;
        }
    }
    std::sort(number.begin(), number.end(), [](const Word& a, const Word& b) { return a.box.left < b.box.left; });
    std::string phone;
    for (Word& word : number) {
        // A "+" read apart from its digits, or after them as the other
        // direction's order puts it, belongs before them.
        if (word.text.size() > 1 && word.text.back() == '+') word.text = "+" + word.text.substr(0, word.text.size() - 1);
        if (!phone.empty() && phone != "+") phone += ' ';
        phone += word.text;
    }
    const auto digits = std::count_if(phone.begin(), phone.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (digits < 7) return {trimmedOf(OCR::tidy(line.text()), " ~-:"), ""};
    name = trimmedOf(OCR::tidy(name), " ~-:");
    return {name.empty() ? phone : name, phone};
}

bool firstLineStandsOut(const std::vector<std::optional<Colour>>& inks) {
    if (inks.size() < 2 || !inks.front()) return false;
    // A name is drawn in a colour of its own, far from the text's: a grey
    // name over black text, or any hue over grey, differs by well over this.
    constexpr int apart = 60;
    bool compared = false;
    for (size_t i = 1; i < inks.size(); ++i) {
        if (!inks[i]) continue;
        if (difference(*inks[i], *inks.front()) < apart) return false;
        compared = true;
    }
    return compared;
}

std::optional<Colour> inkIn(const Picture& bubble, const Colour& fill, const Box& box) {
    const int left = std::clamp(box.left, 0, bubble.width), right = std::clamp(box.right(), 0, bubble.width);
    const int top = std::clamp(box.top, 0, bubble.height), bottom = std::clamp(box.bottom(), 0, bubble.height);
    int strongest = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) strongest = std::max(strongest, difference(bubble.at(x, y), fill));
    // Antialiased edges blend with the fill; the cores of the strokes are the ink.
    if (strongest < 40) return std::nullopt;
    long sums[3] = {0, 0, 0}, count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Colour pixel = bubble.at(x, y);
            if (difference(pixel, fill) * 4 < strongest * 3) continue;
            sums[0] += pixel.red, sums[1] += pixel.green, sums[2] += pixel.blue, ++count;
        }
    }
    return Colour{static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count), static_cast<int>(sums[2] / count)};
}

MessageParts compose(const std::vector<Line>& lines, const Picture& bubble, const Colour& fill) {
    MessageParts parts;
    std::vector<Line> kept = lines;
    const Box whole{0, 0, bubble.width, bubble.height};
    if (const auto time = findTime(kept, whole)) {
        parts.time = time->time;
        std::vector<Word>& words = kept[time->line].words;
        std::vector<Word> rest;
        for (size_t at = 0; at < words.size(); ++at)
            if (std::find(time->words.begin(), time->words.end(), at) == time->words.end()) rest.push_back(words[at]);
        words = rest;
        Box box;
        for (const Word& word : words) box = united(box, word.box);
        kept[time->line].box = box;
        if (words.empty()) kept.erase(kept.begin() + static_cast<ptrdiff_t>(time->line));
    }

    // With the time and its ticks gone, a line may show how it opens (a Latin
    // word and its comma at the left end), which the marks beside it hid.
    for (Line& line : kept) line.words = inReadingOrder(line.words);

    // Lines of marks alone (ticks, stray dots) carry no colour worth comparing.
    std::vector<std::optional<Colour>> inks;
    for (const Line& line : kept)
        inks.push_back(letterCount(line.text()) >= 2 ? inkIn(bubble, fill, line.box) : std::nullopt);
    size_t first = 0;
    if (firstLineStandsOut(inks)) {
        const SenderLine sender = splitSender(kept.front());
        parts.sender = sender.sender;
        parts.phone = sender.phone;
        first = 1;
    }
    std::string text;
    for (size_t i = first; i < kept.size(); ++i) text += kept[i].text() + "\n";
    parts.original = OCR::tidy(text);
    return parts;
}

}  // namespace zelko::Layout
