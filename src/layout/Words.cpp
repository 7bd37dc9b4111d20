/*
 * Parses the engine's tab-separated rows into words and groups the words into lines of text.
 * parseWords skips a row that is short, not of level 5, malformed in its numbers or without text
 * or area, and goes on with the next. linesOf gathers words that share block, paragraph and line
 * numbers, grows each line's box through united, and orders the lines by their top edge.
 */
#include "layout/Words.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zelko::Layout {

namespace {

// The tab-separated fields of one row.
std::vector<std::string_view> fields(std::string_view row) {
    // The fields are views into the row and live no longer than its text. Empty fields are kept,
    // so column positions hold: "a\t\tb" gives three fields, and an empty row gives one.
    std::vector<std::string_view> result;
    size_t start = 0;
    for (;;) {
        const size_t tab = row.find('\t', start);
        result.push_back(row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return result;
        start = tab + 1;
    }
}

// The whole field must be a number, so "" and "12x" are refused. The latter still stores 12 in
// value, so a caller must not use value after a false.
bool number(std::string_view field, int& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

bool blankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The engine wraps runs of the other direction in U+200E and U+200F; words
// are compared and placed without them.
std::string withoutDirectionMarks(std::string_view text) {
    std::string result(text);
    for (const std::string_view mark : {"\u200E", "\u200F"}) {
        // The search resumes at the erased position, not after it, because a second mark may have
        // moved into that place.
        for (size_t at = result.find(mark); at != std::string::npos; at = result.find(mark, at)) result.erase(at, mark.size());
    }
    return result;
}

}  // namespace

std::vector<Word> parseWords(const std::string& rows) {
    // level page block paragraph line word left top width height confidence text
    constexpr size_t columns = 12;
    std::vector<Word> words;
    std::string_view rest = rows;
    while (!rest.empty()) {
        const size_t feed = rest.find('\n');
        const std::string_view row = rest.substr(0, feed);
        // Output that lacks a final line feed still yields its last row.
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        const auto cells = fields(row);
        if (cells.size() < columns) continue;
        int level = 0;
        Word word;
        int unused = 0;
        if (!number(cells[0], level) || level != 5) continue;
        if (!number(cells[1], unused) || !number(cells[2], word.block) || !number(cells[3], word.paragraph) ||
            !number(cells[4], word.line) || !number(cells[6], word.box.left) || !number(cells[7], word.box.top) ||
            !number(cells[8], word.box.width) || !number(cells[9], word.box.height))
            continue;
        // Text may hold no tab, but keep whatever follows the eleventh one.
        const std::string_view text = row.substr(cells[11].data() - row.data());
        std::string_view trimmed = text;
        while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
        if (blankText(trimmed) || word.box.width <= 0 || word.box.height <= 0) continue;
        // A confidence that is no number leaves the word sure: the stock
        // command writes a number for every word row.
        const std::string confidence(cells[10]);
        // end must have moved and reached the terminator, so an empty cell or one with trailing
        // characters leaves the word's default confidence.
        char* end = nullptr;
        const float value = std::strtof(confidence.c_str(), &end);
        if (end != confidence.c_str() && *end == '\0') word.confidence = value;
        word.text = withoutDirectionMarks(trimmed);
        // A word made of direction marks alone passes blankText, which knows only spaces, tabs and
        // returns, and turns out empty only here.
        if (word.text.empty()) continue;
        words.push_back(std::move(word));
    }
    return words;
}

Box united(const Box& a, const Box& b) {
    // An empty box adds nothing; otherwise a default box would stretch the union to the point 0,
    // 0.
    if (a.width <= 0 || a.height <= 0) return b;
    if (b.width <= 0 || b.height <= 0) return a;
    // Columns 10 to 30 with columns 35 to 45 give left 10 and width 45 - 10 = 35, the gap between
    // them included.
    const int left = std::min(a.left, b.left);
    const int top = std::min(a.top, b.top);
    return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

std::string Line::text() const {
    std::string result;
    for (const Word& word : words) {
        if (!result.empty()) result += ' ';
        result += word.text;
    }
    return result;
}

std::vector<Line> linesOf(const std::vector<Word>& words) {
    std::vector<Line> lines;
    for (const Word& word : words) {
        const auto same = [&](const Line& line) {
            const Word& first = line.words.front();
            return first.block == word.block && first.paragraph == word.paragraph && first.line == word.line;
        };
        // A line inserted here gets its word at once, so the front() in same always finds one.
        // Words keep their incoming order within a line.
        auto line = std::find_if(lines.begin(), lines.end(), same);
        if (line == lines.end()) line = lines.insert(lines.end(), Line{});
        line->words.push_back(word);
        line->box = united(line->box, word.box);
    }
    // Sorted only once the boxes are complete, as a later word can raise a line's top. Lines with
    // equal tops keep the order in which they first appeared.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.top < b.box.top; });
    return lines;
}

}  // namespace zelko::Layout
