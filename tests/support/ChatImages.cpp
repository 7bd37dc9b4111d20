/*
 * Draws chats and other pages as pixels, measuring before painting. Text becomes a one-band mask
 * in coverage, whose size drives the layout and which drawText blends onto the picture. Shapes are
 * drawn in place into an image held in memory, as canvas supplies, while drawText leaves its input
 * alone and returns a new image, so callers must keep the result. The page functions therefore lay
 * down their fills first, add text after, and, where text was drawn, finish with copy_memory to
 * hand back computed pixels.
 */
#include "support/ChatImages.h"

#include <algorithm>

namespace zelko::test {

using vips::VImage;

// The colours are matched by position to the fields of ChatTheme: background, others, mine, ink,
// mineInk, timeInk. Reordering those fields would silently recolour each theme; pattern is left at
// its default, false.
ChatTheme ChatTheme::light() {
    return {{239, 234, 226}, {255, 255, 255}, {217, 253, 211}, {17, 27, 33}, {17, 27, 33}, {102, 119, 129}};
}

ChatTheme ChatTheme::dark() {
    return {{11, 20, 26}, {32, 44, 51}, {0, 92, 75}, {233, 237, 239}, {233, 237, 239}, {134, 150, 160}};
}

ChatTheme ChatTheme::blue() {
    return {{255, 255, 255}, {233, 233, 235}, {0, 122, 255}, {0, 0, 0}, {255, 255, 255}, {142, 142, 147}};
}

ChatTheme ChatTheme::patterned() {
    ChatTheme theme = light();
    theme.background = {228, 221, 212};
    theme.pattern = true;
    return theme;
}

ChatMessage theirs(std::string text, std::string time) {
    ChatMessage message;
    message.text = std::move(text);
    message.time = std::move(time);
    return message;
}

ChatMessage own(std::string text, std::string time) {
    // Built on theirs, so that mine is the one field in which the two sides differ.
    ChatMessage message = theirs(std::move(text), std::move(time));
    message.mine = true;
    return message;
}

ChatMessage from(std::string sender, std::string phone, std::string text, std::string time, Colour senderInk) {
    ChatMessage message = theirs(std::move(text), std::move(time));
    message.sender = std::move(sender);
    message.phone = std::move(phone);
    message.senderInk = std::move(senderInk);
    return message;
}

// The black image only supplies the size and band count; new_from_image fills it with the colour.
// The cast brings the pixels to 8 bits a band, and the final copy_memory gives the image its own
// buffer, which the in-place drawing calls write to.
VImage canvas(int width, int height, const Colour& colour) {
    startImages();
    return VImage::black(width, height, VImage::option()->set("bands", 3))
        .new_from_image(colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

void fillRounded(VImage& image, const Colour& colour, int left, int top, int width, int height, int radius) {
    // The radius may be at most half the shorter side, or the inner rectangles would get a
    // negative size. A 32 by 26 box asked for radius 20 gets 13.
    radius = std::min({radius, width / 2, height / 2});
    // Two overlapping rectangles form a cross that leaves the four corners open, and a filled
    // circle rounds off each one. The right and lower centres subtract one more because the last
    // pixel column is left + width - 1.
    image.draw_rect(colour, left + radius, top, width - 2 * radius, height, VImage::option()->set("fill", true));
    image.draw_rect(colour, left, top + radius, width, height - 2 * radius, VImage::option()->set("fill", true));
    for (const int x : {left + radius, left + width - 1 - radius})
        for (const int y : {top + radius, top + height - 1 - radius})
            image.draw_circle(colour, x, y, radius, VImage::option()->set("fill", true));
}

namespace {

// A one-band mask of the text, 0 where there is no ink up to 255 where it is full, cut to the size
// of the rendered text. chatScreen also uses its width and height purely for measuring.
VImage coverage(const std::string& text, int pixelSize, bool bold) {
    startImages();
    // At 72 dots per inch a point is a pixel, so the size reads as pixels.
    const std::string font = std::string("Noto Sans Hebrew ") + (bold ? "Bold " : "") + std::to_string(pixelSize);
    return VImage::text(text.c_str(),
                        VImage::option()->set("font", font.c_str())->set("dpi", 72)->set("align", VIPS_ALIGN_HIGH));
}

}  // namespace

VImage drawText(const VImage& image, const std::string& text, int pixelSize, const Colour& ink, int x, int y, bool bold) {
    const VImage mask = coverage(text, pixelSize, bold);
    // Text running past the right or bottom edge is cut off there, and text starting beyond it
    // leaves the image unchanged. Nothing clips at the left or top, so x and y must not be
    // negative.
    const int width = std::min(mask.width(), image.width() - x);
    const int height = std::min(mask.height(), image.height() - y);
    if (width <= 0 || height <= 0) return image;
    const VImage under = image.extract_area(x, y, width, height);
    // With blend set, the mask mixes ink and background in proportion, which keeps the glyph edges
    // smooth; without it, each pixel would be wholly one or the other.
    const VImage blended =
        mask.extract_area(0, 0, width, height).ifthenelse(ink, under, VImage::option()->set("blend", true));
    return image.insert(blended.cast(VIPS_FORMAT_UCHAR), x, y);
}

VImage chatScreen(const ChatTheme& theme, const std::vector<ChatMessage>& messages, int width, int pixelSize,
                  std::vector<DrawnBubble>* drawn, int margin) {
    // All spacing scales with the text. At pixelSize 24, padding is 18, gap is 20 and the time is
    // 18 pixels high; at pixelSize 10 the time would come to 7 and is held at 9.
    const int padding = pixelSize * 2 / 3 + 2;
    const int gap = pixelSize * 2 / 3 + 4;
    const int timeSize = std::max(9, pixelSize * 3 / 4);

    // The first pass only measures, because the canvas needs its full height before anything can
    // be drawn. Entries of plan stay in the order of messages, so one index serves both.
    struct Planned {
        DrawnBubble box;
        VImage text, sender, phone, time;
        bool hasSender = false, hasPhone = false, hasTime = false;
    };
    std::vector<Planned> plan;
    int height = gap;
    for (const ChatMessage& message : messages) {
        Planned planned;
        planned.text = coverage(message.text, pixelSize, false);
        int contentWidth = planned.text.width();
        int contentHeight = planned.text.height();
        // The phone number is considered only inside this branch, so a message with a phone but no
        // sender shows neither.
        if (!message.sender.empty()) {
            planned.hasSender = true;
            planned.sender = coverage(message.sender, pixelSize * 9 / 10, false);
            int line = planned.sender.width();
            if (!message.phone.empty()) {
                planned.hasPhone = true;
                planned.phone = coverage(message.phone, pixelSize * 9 / 10, false);
                line += pixelSize + planned.phone.width();
            }
            contentWidth = std::max(contentWidth, line);
            contentHeight += planned.sender.height() + pixelSize / 3;
        }
        if (!message.time.empty()) {
            planned.hasTime = true;
            planned.time = coverage(message.time, timeSize, false);
            // Own messages carry two ticks beside the time.
            const int timeWidth = planned.time.width() + (message.mine ? timeSize * 2 : 0);
            if (message.timeBeside) {
                // The whole text keeps clear of the time: the last line is
                // the widest one as often as not.
                contentWidth = std::max(contentWidth, planned.text.width() + pixelSize + timeWidth);
            } else {
                contentWidth = std::max(contentWidth, timeWidth);
                // The time's row keeps the text's line spacing above it.
                contentHeight += planned.time.height() + pixelSize / 3;
            }
        }
        planned.box.width = contentWidth + 2 * padding;
        planned.box.height = contentHeight + 2 * padding;
        planned.box.top = height;
        // Own bubbles are placed by their right edge, at width - margin, and so grow leftwards as
        // their content widens; the others grow rightwards from margin.
        planned.box.left = message.mine ? width - margin - planned.box.width : margin;
        height += planned.box.height + gap;
        plan.push_back(planned);
    }

    VImage screen = canvas(width, height, theme.background);
    if (theme.pattern) {
        Colour doodle = theme.background;
        // Rings are 22 levels darker than the ground in each band, so a background band of 228
        // gives 206.
        for (double& band : doodle) band -= 22;
        // Every second row of rings is shifted by 18: y = 10 starts at x = 7, y = 47 at x = 25, y
        // = 84 at x = 7 again. The bubbles are filled afterwards and cover the rings beneath them.
        for (int y = 10; y < height; y += 37)
            for (int x = 7 + (y / 37 % 2) * 18; x < width; x += 41) screen.draw_circle(doodle, x, y, 6);
    }
    // All bubbles are filled before any text, while screen is still the in-memory canvas. The text
    // pass replaces screen with a new image at each call.
    for (size_t i = 0; i < plan.size(); ++i) {
        const DrawnBubble& box = plan[i].box;
        fillRounded(screen, messages[i].mine ? theme.mine : theme.others, box.left, box.top, box.width, box.height,
                    pixelSize / 2 + 2);
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        const Planned& planned = plan[i];
        const ChatMessage& message = messages[i];
        const Colour& ink = message.mine ? theme.mineInk : theme.ink;
        // Name and text are right-aligned to this edge by subtracting their measured widths, so
        // font and size here must match those of the measuring pass.
        const int right = planned.box.left + planned.box.width - padding;
        int y = planned.box.top + padding;
        if (planned.hasSender) {
            // A right-to-left screen: the name at the right, the number at its left.
            screen = drawText(screen, message.sender, pixelSize * 9 / 10, message.senderInk,
                              right - planned.sender.width(), y);
            if (planned.hasPhone)
                screen = drawText(screen, message.phone, pixelSize * 9 / 10, theme.timeInk,
                                  right - planned.sender.width() - pixelSize - planned.phone.width(), y);
            y += planned.sender.height() + pixelSize / 3;
        }
        screen = drawText(screen, message.text, pixelSize, ink, right - planned.text.width(), y);
        // Moves y to the top of the time. Beside the text, the bottoms of the two line up: text 60
        // high and time 15 high put it 45 down. Otherwise it goes below the text by the same
        // pixelSize / 3 that was added to the height.
        y += message.timeBeside ? planned.text.height() - (planned.hasTime ? planned.time.height() : 0)
                                : planned.text.height() + pixelSize / 3;
        if (planned.hasTime) {
            // The time in the lower left corner, the ticks after it.
            const int x = planned.box.left + padding;
            screen = drawText(screen, message.time, timeSize, message.mine ? ink : theme.timeInk, x, y);
            if (message.mine) {
                // drawText returns an image whose pixels are still to be computed; this copy gives
                // the tick lines a buffer of their own to be drawn into.
                screen = screen.copy_memory();
                const Colour tick = {83, 189, 235};
                const int tickX = x + planned.time.width() + timeSize / 3;
                const int base = y + planned.time.height() * 2 / 3;
                // Each tick is a short stroke down and a longer one up. At timeSize 18 they begin
                // 6 and 15 pixels after the time and end 24 after it, within the 36 reserved when
                // the bubble was measured.
                for (int offset : {0, timeSize / 2}) {
                    screen.draw_line(tick, tickX + offset, base - 3, tickX + offset + 3, base);
                    screen.draw_line(tick, tickX + offset + 3, base, tickX + offset + 9, base - 8);
                }
            }
        }
    }
    // The caller's earlier contents are dropped, and the boxes come in the order of messages, one
    // for each.
    if (drawn) {
        drawn->clear();
        for (const Planned& planned : plan) drawn->push_back(planned.box);
    }
    return screen.copy_memory();
}

VImage documentPage(const std::vector<std::string>& paragraphs, int width, int pixelSize) {
    int height = pixelSize;
    std::vector<int> tops;
    for (const std::string& paragraph : paragraphs) {
        // Each paragraph's top is noted while the heights add up, since the page can only be
        // created once the total is known.
        tops.push_back(height);
        height += coverage(paragraph, pixelSize, false).height() + pixelSize;
    }
    VImage page = canvas(width, height, {255, 255, 255});
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const int textWidth = coverage(paragraphs[i], pixelSize, false).width();
        // A paragraph too wide for the page starts at 0 and loses its right end in drawText.
        page = drawText(page, paragraphs[i], pixelSize, {20, 20, 20}, std::max(0, width - pixelSize - textWidth), tops[i]);
    }
    return page.copy_memory();
}

VImage tableRows(const std::vector<std::string>& rows, int width, int pixelSize) {
    const int rowHeight = pixelSize * 2;
    const int margin = pixelSize;
    VImage table = canvas(width, rowHeight * static_cast<int>(rows.size()) + 2 * margin, {255, 255, 255});
    // Stepping by two tints rows 0, 2, 4 and so on. The bands come before the text, which would
    // otherwise be painted over.
    for (size_t i = 0; i < rows.size(); i += 2)
        table.draw_rect({221, 235, 247}, margin, margin + static_cast<int>(i) * rowHeight, width - 2 * margin, rowHeight,
                        VImage::option()->set("fill", true));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int textWidth = coverage(rows[i], pixelSize, false).width();
        table = drawText(table, rows[i], pixelSize, {20, 20, 20}, width - 2 * margin - textWidth,
                         margin + static_cast<int>(i) * rowHeight + pixelSize / 2);
    }
    return table.copy_memory();
}

VImage webPage(int width, int pixelSize) {
    // The height is fixed at 24 text sizes, and the panels are placed in the same unit. At width
    // 900 and pixelSize 20, the sidebar spans 20 to 320 and the content panel 340 to 880, leaving
    // 20 at the right.
    const int height = pixelSize * 24;
    VImage page = canvas(width, height, {250, 250, 250});
    page.draw_rect({33, 37, 41}, 0, 0, width, pixelSize * 3, VImage::option()->set("fill", true));
    fillRounded(page, {232, 240, 254}, pixelSize, pixelSize * 4, width / 3, pixelSize * 18, 10);
    fillRounded(page, {254, 243, 199}, width / 3 + 2 * pixelSize, pixelSize * 4, width * 2 / 3 - 3 * pixelSize,
                pixelSize * 8, 10);
    fillRounded(page, {220, 252, 231}, width / 3 + 2 * pixelSize, pixelSize * 13, width / 3, pixelSize * 4, 10);
    page = drawText(page, "חדשות היום", pixelSize, {255, 255, 255}, pixelSize, pixelSize / 2);
    page = drawText(page, "תפריט\nמבזקים\nספורט\nכלכלה", pixelSize, {20, 20, 20}, pixelSize * 2, pixelSize * 5);
    page = drawText(page, "הממשלה אישרה את התקציב\nלשנה הבאה", pixelSize, {20, 20, 20}, width / 3 + 3 * pixelSize,
                    pixelSize * 5);
    page = drawText(page, "הרשמה לעדכונים", pixelSize, {20, 20, 20}, width / 3 + 3 * pixelSize, pixelSize * 14);
    return page.copy_memory();
}

VImage emptyBubbles(int width, int count) {
    VImage screen = canvas(width, 20 + count * 70, {239, 234, 226});
    for (int i = 0; i < count; ++i) {
        // Widths vary without randomness, so the same arguments give the same picture: 120, 157,
        // 194, 231, 268, then 145 as the remainder wraps. They stay between 120 and 279.
        const int bubbleWidth = 120 + (i * 37) % 160;
        const int left = i % 2 == 0 ? 24 : width - 24 - bubbleWidth;
        fillRounded(screen, i % 2 == 0 ? Colour{255, 255, 255} : Colour{217, 253, 211}, left, 20 + i * 70, bubbleWidth,
                    54, 10);
    }
    return screen;
}

VImage tinyBubbles(int width, int count) {
    const int columns = std::max(1, width / 40);
    // Rounds up so that a partly filled last row still gets its space: 25 fills in 10 columns need
    // 3 rows.
    const int rows = (count + columns - 1) / columns;
    VImage screen = canvas(width, 10 + rows * 34, {239, 234, 226});
    for (int i = 0; i < count; ++i)
        fillRounded(screen, {217, 253, 211}, 6 + (i % columns) * 40, 10 + (i / columns) * 34, 32, 26, 8);
    // A second loop, because the fills are drawn in place and the digits are not. Each digit sits
    // 12 pixels in and 4 down from its fill's corner, and i % 10 keeps it to one character.
    for (int i = 0; i < count; ++i)
        screen = drawText(screen, std::to_string(i % 10), 14, {17, 27, 33}, 18 + (i % columns) * 40,
                          14 + (i / columns) * 34);
    return screen.copy_memory();
}

void writeJpeg(const VImage& image, const std::string& path, int quality) {
    image.jpegsave(path.c_str(), VImage::option()->set("Q", quality));
}

}  // namespace zelko::test
