/*
 * Lays out the popup's widgets at fixed widths and checks the texts and geometry they end up with.
 * The tests of a single bubble, block or text build that widget directly; those of the whole view
 * go through a PopupModel and share one helper that draws the view before measuring it. Text
 * heights are judged against a separate QTextLayout run, so the widget's own arithmetic is not its
 * own witness. Right and bottom edges follow QRect, where they name the last pixel inside: a row
 * 420 wide ends at 419.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTextLayout>

#include <cmath>

#include "Widgets.h"
#include "popup/Block.h"
#include "popup/Bubble.h"
#include "popup/PopupView.h"
#include "popup/Style.h"
#include "popup/Text.h"
#include "Samples.h"
#include "popup/Preview.h"

namespace zelko {
namespace {

using test::message;
using test::placeOf;
using test::shown;
using test::textsOf;

TEST(Bubble, HeaderShowsWhatTheMessageCarries) {
    struct Case {
        const char* name;
        Reading::Item item;
        std::vector<QString> texts;
    };
    // The arguments of message() run sender, phone, time, own, original, English. The expected
    // texts are compared as a list, so their order counts too.
    const std::vector<Case> cases = {
        {"own with a time: You and the time, never the sender", message("Mom", "050", "10:42", true, "א", "Fine"),
         {"You", "10:42", "Fine"}},
        {"own without a time: no header", message("Mom", "050", "", true, "א", "Fine"), {"Fine"}},
        {"a phone number alone: no header", message("", "+972 50", "", false, "א", "Hi"), {"Hi"}},
        {"only a time", message("", "", "09:00", false, "א", "Hi"), {"09:00", "Hi"}},
        {"name, phone and time", message("Dana", "+972 50", "10:41", false, "א", "Hi"), {"Dana", "+972 50", "10:41", "Hi"}},
        {"name only", message("Dana", "", "", false, "א", "Hi"), {"Dana", "Hi"}},
        {"nothing at all: the empty English still shows", message("", "", "", false, "", ""), {""}},
    };
    for (const Case& row : cases) {
        Bubble bubble(row.item, false);
        test::layOut(bubble, 420);
        EXPECT_EQ(textsOf(shown<Text>(&bubble)), row.texts) << row.name;
        // Originals are off, so the English is the one text outside the header and a second text
        // means there is one: {"09:00", "Hi"} has two, {"Hi"} has none.
        EXPECT_EQ(Bubble::hasHeader(row.item), row.texts.size() > 1) << row.name;
    }
}

TEST(Bubble, OwnMessagesSitRightOthersLeftAtLeast40PointsClear) {
    struct Case {
        const char* name;
        Reading::Item item;
        bool showOriginal;
        bool right;
        bool wide;  // the whole row but the gap
    };
    // In a row of 420 the gap of 40 leaves 380 for a card. A header, an original or wrapped text
    // takes all of it; a short text alone must stay narrower.
    const std::vector<Case> cases = {
        {"other, short, no header: hugs its text", message("", "", "", false, "היי", "Hi"), false, false, false},
        {"own, short, no header", message("", "", "", true, "היי", "Hi"), false, true, false},
        {"other with a header", message("Dana", "", "10:41", false, "היי", "Hi"), false, false, true},
        {"own with a header", message("", "", "10:42", true, "היי", "Hi"), false, true, true},
        {"other with its original", message("", "", "", false, "היי", "Hi"), true, false, true},
        {"own, long text wraps inside the gap", message("", "", "", true, "", std::string(40, 'w') + " words"), false,
         true, true},
    };
    for (const Case& row : cases) {
        Bubble bubble(row.item, row.showOriginal);
        test::layOut(bubble, 420);
        const QRect card = placeOf(bubble.card(), &bubble);
        if (row.right) {
            EXPECT_EQ(card.right(), 419) << row.name;
            EXPECT_GE(card.left(), 40) << row.name;
        } else {
            EXPECT_EQ(card.left(), 0) << row.name;
            EXPECT_LE(card.right(), 379) << row.name;
        }
        // Comparing the two truths checks both ways: a wide card must be exactly 380, and a
        // hugging one must not be.
        EXPECT_EQ(card.width() == 380, row.wide) << row.name << " width " << card.width();
    }
}

TEST(Bubble, HeaderTextsShareTheirFirstBaseline) {
    Bubble bubble(message("Dana", "+972 50-123-4567", "10:41", false, "", "Hi"), false);
    test::layOut(bubble, 420);
    const auto header = shown<Text>(&bubble);
    // Name, phone, time and the English. The assertion stops the test before the indexing below
    // could run past the end.
    ASSERT_EQ(header.size(), 4u);
    std::vector<double> baselines;
    // A baseline is the widget's top within the bubble, plus its top margin, plus the ascent of
    // its first line. Tops alone would not do, as texts in different fonts have different ascents.
    for (int index = 0; index < 3; ++index)
        baselines.push_back(placeOf(header[index], &bubble).top() + header[index]->contentsMargins().top() +
                            header[index]->firstAscent());
    // Widgets sit on whole pixels while ascents may be fractions, hence the tolerance of one.
    EXPECT_NEAR(baselines[0], baselines[1], 1.0);
    EXPECT_NEAR(baselines[0], baselines[2], 1.0);
    // The time sits at the trailing end of the header, inside the padding.
    EXPECT_EQ(placeOf(header[2], &bubble).right(), placeOf(bubble.card(), &bubble).right() - 10);
}

TEST(Block, EnglishAcrossTheWidthOriginalBelowIt) {
    for (const bool showOriginal : {false, true}) {
        Block block({"", "", "", false, "שלום", "Hello"}, showOriginal);
        test::layOut(block, 392);
        const auto texts = shown<Text>(&block);
        ASSERT_EQ(texts.size(), showOriginal ? 2u : 1u);
        EXPECT_EQ(texts[0]->edge(), Text::Edge::left);
        EXPECT_EQ(placeOf(texts[0], &block).width(), 392);
        // Without originals there is no second text to index.
        if (!showOriginal) continue;
        EXPECT_EQ(texts[1]->edge(), Text::Edge::right);
        EXPECT_EQ(placeOf(texts[1], &block).width(), 392);
        // bottom() is the last row inside the English, so a bottom of 19 asks for a top of 23 or
        // more, which leaves at least rows 20 to 22 free.
        EXPECT_GE(placeOf(texts[1], &block).top(), placeOf(texts[0], &block).bottom() + 4);
    }
}

// The height a text needs at a width, laid out afresh as a paragraph is.
int laidOutHeight(const QString& text, const QFont& font, int width) {
    QString paragraph = text;
    // QTextLayout lays out a single paragraph and does not break at a line feed; the line
    // separator forces the break inside it.
    paragraph.replace(QChar('\n'), QChar::LineSeparator);
    QTextLayout layout(paragraph, font);
    QTextOption option;
    // A word wider than the line, such as the 200 x's, is broken between letters instead of
    // running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Must be set before height() is read, or the sum would lack the font's leading.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up, as a widget's height is whole: 33.2 needs 34 or the last line would lose a
    // sliver.
    return static_cast<int>(std::ceil(y));
}

TEST(Text, HeightsAtEveryWidthMatchAFreshLayout) {
    const std::vector<std::string> texts = {
        "Message number 7, see you tomorrow at 9 at the office",
        "trailing spaces   ",
        "line\nline\n\nline",
        "הפגישה ב-10:30 עם John ו-3 אנשים, חדר 204B",
        "👍👍👍 great 🎉",
        std::string(200, 'x'),
        "",
    };
    for (const std::string& words : texts)
        for (const Text::Edge edge : {Text::Edge::left, Text::Edge::right}) {
            const QFont font = Style::font(Style::englishPoints);
            const Text text(words, font, edge);
            const int natural = text.sizeHint().width();
            // The widths crowd around the natural one, where a pixel decides whether the last word
            // wraps; 1 forces a break wherever one is possible.
            for (const int width : {1, 40, 120, natural - 2, natural - 1, natural, natural + 1, natural + 30, 560}) {
                // A very narrow text, such as the empty one, can make natural - 2 zero or
                // negative.
                if (width < 1) continue;
                // The reference knows nothing of the edge, so both edges must give the same
                // height.
                EXPECT_EQ(text.heightForWidth(width), laidOutHeight(QString::fromStdString(words), font, width))
                    << words << " at " << width;
            }
        }
}

// Every text of the view got all the height its lines need and lies inside
// the view's padding: nothing is cut off.
void expectNothingCutOff(PopupView& view, const std::string& name) {
    // Read before drawing, so the right edges are judged by the width the view came with.
    const int width = view.width();
    Preview::draw(view, Style::Scheme::light);
    const auto texts = shown<Text>(&view);
    // A view without texts would otherwise pass, as the loop would check nothing. The assertion
    // leaves only this helper; the caller goes on with its next case.
    ASSERT_FALSE(texts.empty()) << name;
    for (Text* text : texts) {
        const QRect place = placeOf(text, &view);
        EXPECT_GE(place.left(), 14) << name << ": " << text->text().left(40).toStdString();
        // At a width of 380 the last pixel may be 365, which leaves columns 366 to 379, the same
        // 14 as on the left.
        EXPECT_LE(place.right(), width - 15) << name << ": " << text->text().left(40).toStdString();
        // Asked at the width the text really got, since a narrower text needs more lines. Being
        // taller than needed is fine.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name << ": " << text->text().left(40).toStdString();
        EXPECT_LE(place.bottom(), view.height() - 14) << name;
    }
}

TEST(PopupView, NothingIsCutOffWhateverTheText) {
    const std::string longWord(400, 'x');
    std::string longHebrew;
    // 80 times four letters makes 320 without a space, so no word boundary helps the wrapping.
    for (int index = 0; index < 80; ++index) longHebrew += "שלום";
    const std::vector<std::pair<std::string, std::vector<Reading::Item>>> inputs = {
        {"one very long word", {message("Dana", "", "10:41", false, longWord, longWord)}},
        {"a long unbroken Hebrew word", {message("", "", "", true, longHebrew, "ok")}},
        {"mixed Hebrew, English and digits",
         {message("דנה", "050-1234567", "10:41", false, "הפגישה ב-10:30 עם John ו-3 אנשים, חדר 204B",
                  "The meeting at 10:30 with John and 3 people, room 204B")}},
        {"emoji", {message("😀 Avi", "", "", false, "👍👍👍 מעולה 🎉", "👍👍👍 great 🎉")}},
        {"empty strings", {message("", "", "", false, "", ""), message("", "", "", true, "", "")}},
        {"line breaks", {message("", "", "", false, "שורה\nשורה\n\nשורה", "line\nline\n\nline")}},
        {"long names, phone and time",
         {message(std::string(120, 'N'), std::string(60, '5'), std::string(40, '1'), false, "א", "Hi")}},
    };
    // Seven inputs, two kinds, originals off and on, and three widths make 84 views, each built
    // afresh.
    for (const auto& [name, items] : inputs)
        for (const std::string kind : {"chat", "text"})
            for (const bool showOriginal : {false, true})
                for (const int width : {380, 420, 560}) {
                    PopupView view(Preview::model({kind, items}, showOriginal), width, true);
                    expectNothingCutOff(view, name + " " + kind + (showOriginal ? " with originals" : ""));
                }
}

TEST(PopupView, FailedMessagesAreNeverCutOff) {
    auto model = std::make_shared<PopupModel>();
    model->setMessage(std::string(500, 'E'));
    // The English is empty and the original is 500 unbroken letters, as is the message, so
    // whichever of them the failed view shows has to wrap inside a word.
    model->setReading({"text", {{"", "", "", false, std::string(500, 'O'), ""}}});
    model->setPhase(PopupModel::Phase::failed);
    model->setShowOriginal(true);
    PopupView view(model, 380, false);
    expectNothingCutOff(view, "failed");
}

TEST(PopupView, ThousandsOfItems) {
    const Reading reading = test::longChat(2000);
    PopupView measuring(Preview::model(reading, true), 420, true);
    EXPECT_EQ(shown<Bubble>(&measuring).size(), 2000u);
    // An average above 40 pixels an item: the 2000 bubbles must add up to more than 80000, not be
    // squeezed together.
    EXPECT_GT(measuring.naturalHeight(), 2000 * 40);

    // A model of its own, so that the body height set here does not reach the measuring view.
    auto model = Preview::model(reading, true);
    model->setBodyHeight(600);
    PopupView scrolling(model, 420, false);
    Preview::draw(scrolling, Style::Scheme::dark);
    const auto body = shown<QScrollArea>(&scrolling, "body");
    ASSERT_EQ(body.size(), 1u);
    // The scroll area keeps to the 600 it was given while the widget inside stays over 80000 high,
    // so long chats scroll instead of shrinking.
    EXPECT_EQ(body[0]->height(), 600);
    EXPECT_GT(body[0]->widget()->height(), 2000 * 40);
    // Let the posted layout requests go before thousands of widgets do:
    // each widget that goes searches the queue of posted events.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace zelko
