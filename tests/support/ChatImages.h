#pragma once
// Chat screens drawn at test time with libvips: rounded bubbles on a plain,
// tinted or patterned background, the other side's on the left and the
// user's own on the right, each with optional sender line, its text in Noto
// Sans Hebrew and a small time in its lower corner. Also the pages that must
// not read as chats: a document, a table with coloured rows, a web page with
// panels.
#include <string>
#include <vector>

#include <vips/vips8>

#include "support/OcrImages.h"

namespace zelko::test {

struct ChatTheme {
    Colour background;
    Colour others;       // the fill of the other side's bubbles
    Colour mine;         // the fill of the user's own bubbles
    Colour ink;          // message text in the other side's bubbles
    Colour mineInk;      // message text in the user's own bubbles
    Colour timeInk;
    bool pattern = false;  // small rings scattered over the background

    static ChatTheme light();        // green own bubbles, white others, beige ground
    static ChatTheme dark();         // light text on dark bubbles
    static ChatTheme blue();         // white text on blue own bubbles, grey others
    static ChatTheme patterned();    // light, with a doodled background
};

struct ChatMessage {
    bool mine = false;
    std::string text;     // lines separated by "\n"
    std::string time;     // "" draws none
    std::string sender;   // "" draws no sender line
    Colour senderInk = {31, 122, 236};
    std::string phone;    // drawn beside the sender
    // The time on the last line of the text, at the bubble's other side, as
    // chat apps put it when that line leaves room; otherwise on a row of its own.
    bool timeBeside = false;
};

// Messages written shortly: the other side's, the user's own, and one with
// its sender's name (and phone number) on top.
ChatMessage theirs(std::string text, std::string time);
ChatMessage own(std::string text, std::string time);
ChatMessage from(std::string sender, std::string phone, std::string text, std::string time,
                 Colour senderInk = {31, 122, 236});

// Where a bubble was drawn, in pixels of the screen.
struct DrawnBubble {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A screen `width` pixels wide, as tall as its messages need, text at
// `pixelSize`. Bubbles stand `margin` pixels from their side.
vips::VImage chatScreen(const ChatTheme& theme, const std::vector<ChatMessage>& messages, int width, int pixelSize,
                        std::vector<DrawnBubble>* drawn = nullptr, int margin = 24);

// Pages that are no chat, each about `width` pixels wide.
// Black paragraphs on white.
vips::VImage documentPage(const std::vector<std::string>& paragraphs, int width, int pixelSize);
// Rows of text, every other one on a tinted band the width of the table.
vips::VImage tableRows(const std::vector<std::string>& rows, int width, int pixelSize);
// A heading band, a sidebar panel beside a content panel and a rounded
// notice, each with text.
vips::VImage webPage(int width, int pixelSize);
// Rounded coloured fills at both sides, stacked like bubbles, with no text.
vips::VImage emptyBubbles(int width, int count);
// A grid of `count` small rounded fills, each holding a digit.
vips::VImage tinyBubbles(int width, int count);

// A filled rounded rectangle drawn into an image held in memory.
void fillRounded(vips::VImage& image, const Colour& colour, int left, int top, int width, int height, int radius);

// Text of the given colour blended onto the image with its top left at x, y.
vips::VImage drawText(const vips::VImage& image, const std::string& text, int pixelSize, const Colour& ink, int x, int y,
                      bool bold = false);

// A plain RGB image of one colour, held in memory so that shapes can be drawn on it.
vips::VImage canvas(int width, int height, const Colour& colour);

// Encodes as JPEG at the quality the server's snaps arrive in and decodes again.
void writeJpeg(const vips::VImage& image, const std::string& path, int quality = 80);

}  // namespace zelko::test
