#pragma once
// One page read by the engine word by word, each word in the script it is
// written in: the page is recognised with Hebrew and English together, then
// the words whose script is in doubt are read once more on their own box
// with the other model alone, and the better reading is kept
// (engine/WordScript.h says which).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

namespace zelko::Engine {

struct PageWord {
    int block = 0, paragraph = 0, line = 0, word = 0;  // numbered from 1, as the "tsv" output numbers them
    int left = 0, top = 0, width = 0, height = 0;
    float confidence = 0;
    std::string text;
    // Where a hyphen stands inside the word ("ב-Zoom"), from left to right
    // edge; -1 when there is none.
    int hyphenLeft = -1, hyphenRight = -1;
};

class PageReader {
public:
    // Loads `languages` for the page; when they are Hebrew and English, also
    // each of them alone for the second readings.
    PageReader(const char* tessdata, const char* languages);
    bool loaded() const { return loaded_; }

    // The words of the image in reading order, or nothing when the image
    // cannot be read or recognised. The engine forgets the page afterwards.
    std::optional<std::vector<PageWord>> read(const std::string& path, int pageMode);

    void end();

private:
    std::vector<PageWord> recognised();
    void readAgain(std::vector<PageWord>& words, Pix* image);

    tesseract::TessBaseAPI page_;
    std::unique_ptr<tesseract::TessBaseAPI> hebrew_, english_;
    bool loaded_ = false;
};

// The text the stock command prints for these words: lines of words
// separated by spaces, a blank line between paragraphs.
std::string text(const std::vector<PageWord>& words);
// The word rows of the stock command's "tsv" output (level 5), without its
// header.
std::string rows(const std::vector<PageWord>& words);

}  // namespace zelko::Engine
