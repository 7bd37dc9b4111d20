#pragma once
// How far a reading is from the text that was drawn: the character error
// rate, the edits (insertions, deletions, substitutions of Unicode code
// points) that turn the reading into the truth, over the truth's length.
// Both sides are compared with their white space normalised (every run of
// blanks and line breaks is one space, none at the ends) and without the
// invisible direction marks, so that only what a reader sees counts.
#include <string>
#include <string_view>

namespace zelko::test {

// The text as compared: code points, runs of white space made one space,
// U+200E and U+200F dropped, both ends trimmed. Bytes that are not UTF-8
// count as U+FFFD each.
std::u32string comparable(std::string_view utf8);

// Levenshtein distance between two code point strings.
size_t editDistance(std::u32string_view from, std::u32string_view to);

// Edits over the truth's length; an empty truth gives 0 for an empty
// reading and 1 for any other.
double characterErrorRate(std::string_view reading, std::string_view truth);

}  // namespace zelko::test
