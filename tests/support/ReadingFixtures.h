#pragma once
// Pictures made the way real screens show text, each with the text it
// shows beside it, for measuring how well the readers read: documents,
// notices and web text in several Hebrew fonts and sizes at 1× and 2×,
// Hebrew lines full of English names, addresses, prices and dates, and the
// awkward cases (English alone, digits alone, tiny and huge text); and chats
// in the light, dark and white-on-colour themes with names in Hebrew and
// English, phone numbers, times beside or under the text, ticks and emoji.
#include <string>
#include <vector>

#include <vips/vips8>

#include "support/ChatImages.h"

namespace zelko::test {

struct TextFixture {
    std::string name;
    vips::VImage image;
    double pixelsPerPoint = 1;
    // What the free reader should give: the drawn lines in logical order,
    // without the lines its tidying drops (fewer than two letters).
    std::string truth;
};

// The free reader's fixtures, drawn afresh on each call.
std::vector<TextFixture> textFixtures();

struct ChatFixture {
    std::string name;
    std::vector<ChatMessage> messages;  // as drawn, emoji included
    vips::VImage image;
    std::vector<DrawnBubble> bubbles;   // where each message was drawn
    double pixelsPerPoint = 1;
};

// The layout reader's fixtures, drawn afresh on each call.
std::vector<ChatFixture> chatFixtures();

// A message's text as a reader should give it: its lines, without the
// emoji and other pictographs no text recognition reads.
std::string readableText(const std::string& text);

// Which reading stands for which drawn message: the order kept, each
// reading given to the message whose text it is nearest, a lost bubble or an
// extra reading costing as much as a wholly wrong one. For each message the
// index of its reading in `originals`, or -1 when it got none.
std::vector<int> pairedItems(const std::vector<ChatMessage>& messages, const std::vector<std::string>& originals);

// Lines of text in the named font at a pixel size, aligned right as Hebrew
// is, ink on paper with a margin around it.
vips::VImage fontCard(const std::string& lines, const std::string& font, int pixelSize, const Colour& ink,
                      const Colour& paper, int margin);

}  // namespace zelko::test
