/*
 * Draws test pictures of Hebrew and mixed text, keeps the expected text with each, and helps score
 * what a reader made of them. fontCard renders the lines of the text fixtures, through a helper
 * that sets margin and truth; the chat fixtures are drawn by chatScreen, which also reports where
 * the bubbles landed. For scoring, readableText strips a message down to what a reader can return,
 * and pairedItems uses that to match messages with readings.
 */
#include "support/ReadingFixtures.h"

#include <algorithm>

#include "support/ErrorRate.h"
#include "support/Support.h"

namespace zelko::test {

using vips::VImage;

VImage fontCard(const std::string& lines, const std::string& font, int pixelSize, const Colour& ink,
                const Colour& paper, int margin) {
    startImages();
    // At 72 dots per inch a point is a pixel, so the size reads as pixels.
    const std::string description = font + " " + std::to_string(pixelSize);
    const VImage coverage = VImage::text(
        lines.c_str(), VImage::option()->set("font", description.c_str())->set("dpi", 72)->set("align", VIPS_ALIGN_HIGH));
    const VImage framed = coverage.embed(margin, margin, coverage.width() + 2 * margin, coverage.height() + 2 * margin);
    return framed.ifthenelse(ink, paper, VImage::option()->set("blend", true))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

// These constants are built during start-up, so the fixture functions must not be called from
// another file's global initialiser, where they may not exist yet.
const std::string sans = "Noto Sans Hebrew";
const std::string serif = "Noto Serif Hebrew";
const std::string dejavu = "DejaVu Sans";

const Colour black = {20, 20, 20};
const Colour white = {255, 255, 255};

// Short everyday words are where a Latin guess came back most often.
const std::string memo = "הוא אמר לי שהדוח יהיה זמין ביום ראשון.\nאנא מלאו את הטופס עם כל הפרטים\nושלחו אותו עד סוף השבוע.";
const std::string meeting = "הישיבה הבאה תתקיים ביום שלישי בבוקר.\nכל העובדים מתבקשים להגיע בזמן\nולהביא את המסמכים הדרושים.";
const std::string products = "הורידו את Chrome או Firefox למחשב\nהעדכון של Windows 11 זמין עכשיו\nהמשלוח יגיע עם DHL ביום ראשון";
const std::string prices = "המחיר: 45.90 ₪ כולל מע\"מ\nהנחה של 15% עד 31/12/2025\nהאיסוף בשעה 14:30 מהסניף";

// The default truth "\x01" is a marker meaning that the drawn lines are themselves the expected
// text. A caller whose picture should read differently passes its own truth, which may be no text
// at all.
TextFixture text(std::string name, const std::string& lines, const std::string& font, int pixelSize, double pixelsPerPoint,
                 const Colour& ink = black, const Colour& paper = white, std::string truth = "\x01") {
    const int margin = std::max(8, pixelSize);
    return {std::move(name), fontCard(lines, font, pixelSize, ink, paper, margin), pixelsPerPoint,
            truth == "\x01" ? lines : truth};
}

}  // namespace

// The pixel size counts picture pixels, so a 2x row has to double it itself: 15 at 1x and 30 at 2x
// are the same size in points. pixelsPerPoint is only recorded in the fixture and does not affect
// the drawing.
std::vector<TextFixture> textFixtures() {
    return {
        text("document, sans 15 px, 1x", memo, sans, 15, 1),
        text("document, serif 16 px, 1x", meeting, serif, 16, 1),
        text("notice, DejaVu 14 px, white on blue, 1x", "שימו לב: המשרד יהיה סגור מחר.\nלשאלות פנו אלינו בטלפון.",
             dejavu, 14, 1, white, {0, 99, 177}),
        text("document, sans 30 px, 2x", memo, sans, 30, 2),
        text("document, serif 32 px, 2x", meeting, serif, 32, 2),
        text("web text, sans 13 px, grey, 1x", "קראו עוד על הנושא\nהתגובות שלכם חשובות לנו\nהצטרפו לניוזלטר שלנו", sans,
             13, 1, {60, 64, 67}, {241, 243, 244}),
        text("web text, dark theme, 2x", "קראו עוד על הנושא\nהתגובות שלכם חשובות לנו", sans, 28, 2, {232, 234, 237},
             {32, 33, 36}),
        text("mixed: products, sans 15 px, 1x", products, sans, 15, 1),
        text("mixed: addresses, sans 15 px, 1x", "לפרטים נוספים: www.gov.il\nכתבו לנו: info@example.co.il", sans, 15, 1),
        text("mixed: prices and dates, DejaVu 15 px, 1x", prices, dejavu, 15, 1),
        text("mixed: buttons, serif 16 px, 1x", "פתחו את Settings ולחצו OK\nהפגישה תהיה ב-Zoom מחר", serif, 16, 1),
        text("mixed: products, sans 30 px, 2x", products, sans, 30, 2),
        text("mixed: prices and dates, DejaVu 30 px, 2x", prices, dejavu, 30, 2),
        text("English alone, 15 px, 1x", "The meeting moved to Thursday at 10:30.\nPlease bring the Zoom link and the report.",
             sans, 15, 1),
        text("digits and punctuation alone, 15 px, 1x", "12:30   45%   03-5551234\n31/12/2025   99.90", dejavu, 15, 1,
             black, white, ""),
        text("small text, 11 px, 1x", "הוא אמר לי שזה זמין עם משלוח\nביום ראשון או שני", sans, 11, 1),
        text("large text, 40 px, 1x", "שלום לכולם\nיום טוב ובהצלחה", sans, 40, 1),
    };
}

namespace {

ChatMessage beside(ChatMessage message) {
    message.timeBeside = true;
    return message;
}

const Colour pink = {229, 66, 163};
const Colour orange = {230, 126, 34};

// A conversation of short everyday words, some times beside the last line.
std::vector<ChatMessage> everyday() {
    return {
        theirs("הדוח זמין?", "10:41"),
        own("כן, הוא זמין היום", "10:42"),
        beside(theirs("ומלאו את הטופס עם כל הפרטים", "10:44")),
        beside(own("תשלחו לי.", "10:45")),
        theirs("יום טוב", "10:46"),
    };
}

// A group where English names, products, times of day, "OK" and emoji mix
// with the Hebrew.
std::vector<ChatMessage> mixedGroup() {
    return {
        from("רונית", "", "מי מגיע לישיבה ב-Zoom?", "09:02", pink),
        from("Dana", "+972 52-555-0134", "אני אאחר קצת, יש פקק ❤", "09:05"),
        beside(own("OK, אני שולח את הדוח", "09:06")),
        from("David", "", "נתחיל ב-10:30 בחדר הגדול", "09:07", orange),
        beside(own("תודה ☺", "09:08")),
    };
}

ChatFixture chat(std::string name, const ChatTheme& theme, std::vector<ChatMessage> messages, int width, int pixelSize,
                 double pixelsPerPoint) {
    // The messages move into the fixture first and are drawn from there, since the parameter no
    // longer holds them.
    ChatFixture fixture{std::move(name), std::move(messages), {}, {}, pixelsPerPoint};
    fixture.image = chatScreen(theme, fixture.messages, width, pixelSize, &fixture.bubbles);
    return fixture;
}

// The first range covers ☺ (U+263A) and ❤ (U+2764), the second newer emoji. U+FE0F is the
// invisible selector that asks for emoji style and would otherwise be left behind.
bool pictograph(char32_t c) { return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F; }

// Encodes one code point, six bits to each continuation byte. The letter ש, U+05E9, takes the
// two-byte branch: 0x5E9 >> 6 is 0x17, giving 0xD7, and the low six bits 0x29 give 0xA9.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12), out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18), out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

std::string readableText(const std::string& text) {
    std::string result;
    for (const std::string& line : lines(text)) {
        std::string kept;
        for (const char32_t c : comparable(line))
            if (!pictograph(c)) kept += utf8(c);
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
        result += (result.empty() ? "" : "\n") + kept;
    }
    return result;
}

// Aligns the two lists as an edit distance does, with whole messages in place of letters. For
// messages A, B and the single reading B, skipping A costs 1 and pairing B costs 0, so the result
// is -1, 0.
std::vector<int> pairedItems(const std::vector<ChatMessage>& messages, const std::vector<std::string>& originals) {
    const size_t m = messages.size(), n = originals.size();
    const auto pair = [&](size_t i, size_t j) {
        // The cap makes a hopeless pairing cost the same as one gap, so pairing two wrong texts
        // (1) beats dropping both (2).
        return std::min(1.0, characterErrorRate(originals[j], readableText(messages[i].text)));
    };
    // cost[i][j] is the lowest cost of matching the first i messages with the first j readings.
    // Along the edges one list is empty, so each of the i + j items is a gap.
    std::vector<std::vector<double>> cost(m + 1, std::vector<double>(n + 1, 0));
    for (size_t i = 0; i <= m; ++i)
        for (size_t j = 0; j <= n; ++j)
            cost[i][j] = i == 0 || j == 0 ? static_cast<double>(i + j)
                                          : std::min({cost[i - 1][j - 1] + pair(i - 1, j - 1), cost[i - 1][j] + 1, cost[i][j - 1] + 1});
    std::vector<int> result(m, -1);
    // Walks back from the full lists, asking which choice gave each cost. The exact comparison of
    // doubles works because the same sums are computed again from the same values. Pairing is
    // tried first and so wins ties, and messages left when the readings run out keep their -1.
    for (size_t i = m, j = n; i > 0 && j > 0;) {
        if (cost[i][j] == cost[i - 1][j - 1] + pair(i - 1, j - 1)) result[--i] = static_cast<int>(--j);
        else if (cost[i][j] == cost[i - 1][j] + 1) --i;
        else --j;
    }
    return result;
}

std::vector<ChatFixture> chatFixtures() {
    return {
        chat("light, 15 px, 1x", ChatTheme::light(), everyday(), 520, 15, 1),
        chat("dark, 28 px, 2x", ChatTheme::dark(), everyday(), 900, 28, 2),
        chat("white on blue, 15 px, 1x", ChatTheme::blue(), everyday(), 520, 15, 1),
        chat("group with English, light, 15 px, 1x", ChatTheme::light(), mixedGroup(), 560, 15, 1),
        chat("group with English, dark, 28 px, 2x", ChatTheme::dark(), mixedGroup(), 1000, 28, 2),
        chat("group with English, patterned, 20 px, 2x", ChatTheme::patterned(), mixedGroup(), 640, 20, 2),
    };
}

}  // namespace zelko::test
