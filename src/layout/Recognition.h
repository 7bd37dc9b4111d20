#pragma once
// Reading the bubbles' text with the OCR engine, with word boxes so that each
// word can be placed: either one run over a page holding every prepared
// bubble where it stands, or one run per bubble.
#include <string>
#include <vector>

#include "layout/Bubbles.h"
#include "layout/Message.h"
#include "layout/Picture.h"
#include "layout/Prepare.h"

namespace zelko::Layout {

enum class Recognition {
    together,  // one engine run over all bubbles, words assigned by their boxes
    each,      // one engine run per bubble
};

struct Message {
    Bubble bubble;
    MessageParts parts;
};

// The engine's "tsv" rows for a prepared image in a page mode: the warm
// engine when it is installed, otherwise the stock command.
std::string wordRows(const std::string& image, int pageMode);

// Each bubble's words, in the bubble's own pixels, from words found on a page
// where the bubbles stand at their places scaled by `upscale`. A word belongs
// to the bubble that holds its centre; words in no bubble are dropped.
std::vector<std::vector<Word>> assign(const std::vector<Word>& words, const std::vector<Bubble>& bubbles, int upscale);

// Words of an image enlarged by `upscale`, in the pixels of the original
// offset by (left, top).
std::vector<Word> shrunk(std::vector<Word> words, int upscale, int left = 0, int top = 0);

// A reading of a character or two over a box wider than half a character
// more: the engine read a word among others as a sign ("Dana" as "3" beside
// a phone number, "10:41" as "11"). A character is hardly wider than tall.
bool tooShortForItsBox(const Word& word);

// Where a part of a bubble is read apart from the rest, when it must be.
struct PreparedTimeFiles {
    std::string time;  // the time and its ticks alone, or a word alone
    std::string text;  // the bubble without the time
};

// The words of one prepared bubble, written to `path` for the engine, in its
// pixels. A word too short for its box (tooShortForItsBox) is read again
// alone, and a sure longer reading replaces it. When the engine read the
// time in the corner as something else (timeCorner), the corner is read
// again alone as one line; when that gives a clock, the text is read again
// without the corner and the clock is added as a word of a line of its own
// where the corner was.
std::vector<Word> readBubble(const GrayPicture& prepared, const std::string& path, PreparedTimeFiles files);

// The parts of every bubble, top to bottom. The prepared images are written
// beside `snapPath` (its extension replaced) and removed afterwards.
std::vector<Message> recognise(const std::string& snapPath, const Picture& snap, const std::vector<Bubble>& bubbles,
                               int upscale, Recognition recognition);

}  // namespace zelko::Layout
