#pragma once
// The OCR engine's word boxes (its "tsv" rows) and the text lines they make.
#include <string>
#include <vector>

#include "layout/Picture.h"

namespace zelko::Layout {

struct Word {
    Box box;            // in pixels of the image the engine read
    int block = 0;      // the engine's block, paragraph and line numbers
    int paragraph = 0;
    int line = 0;
    std::string text;
    // The engine's confidence, 0 to 100; words made without one are sure.
    float confidence = 100;
    bool operator==(const Word&) const = default;
};

// The words of the engine's "tsv" rows (level 5, with text), in the order the
// engine wrote them, which is the reading order. A header row and malformed
// rows are skipped.
std::vector<Word> parseWords(const std::string& rows);

struct Line {
    Box box;                  // around its words
    std::vector<Word> words;  // in reading order
    // The words joined by single spaces.
    std::string text() const;
};

// The words grouped by the engine's lines, lines ordered top to bottom.
std::vector<Line> linesOf(const std::vector<Word>& words);

// The box around two boxes; an empty box adds nothing.
Box united(const Box& a, const Box& b);

}  // namespace zelko::Layout
