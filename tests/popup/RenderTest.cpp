/*
 * Draws popup views off screen and checks the resulting pixels: size, background, bubble fills,
 * name colours, where originals land and how much of a long chat appears. A sample reading becomes
 * a model, a view lays it out 420 points wide, and the picture holds two pixels per point. The
 * tests draw first and look up widget places afterwards, so the positions describe the same layout
 * as the pixels. Places are in points and pass through pixels() before they index an image.
 */
#include <gtest/gtest.h>

#include "Widgets.h"
#include "popup/Bubble.h"
#include "popup/PopupView.h"
#include "Samples.h"
#include "popup/Preview.h"

namespace zelko {
namespace {

using Style::Scheme;
using test::message;
using test::pixels;
using test::placeOf;
using test::shown;

QColor grey(double level) { return Style::colour({level, level, level}); }
// The grey expected behind the content. 0.96 is about 245 of 255 and 0.16 about 41, and the
// tolerance of 1 where these are compared absorbs the rounding.
QColor background(Scheme scheme) { return grey(scheme == Scheme::light ? 0.96 : 0.16); }

TEST(PopupRender, TwicePointSizeOnTheFlatGreyOfEachScheme) {
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        auto model = Preview::model(test::chat(), false);
        const QImage image = Preview::render(model, scheme);
        PopupView view(model, 420, true);
        EXPECT_EQ(image.width(), 840);
        // The measuring view shares the model with the rendered picture, so its height in points
        // has to be half the picture's height in pixels.
        EXPECT_EQ(image.height(), 2 * view.naturalHeight());
        EXPECT_TRUE(test::near(image.pixelColor(1, 1), background(scheme), 1));
        EXPECT_TRUE(test::near(image.pixelColor(839, image.height() - 1), background(scheme), 1));
    }
}

TEST(PopupRender, BubbleFillFollowsOwnerAndScheme) {
    struct Case {
        Scheme scheme;
        bool mine;
        QColor fill;
    };
    const std::vector<Case> cases = {
        {Scheme::light, true, QColor(217, 247, 209)},
        {Scheme::light, false, QColor(255, 255, 255)},
        {Scheme::dark, true, QColor(0, 84, 69)},
        {Scheme::dark, false, QColor(56, 56, 56)},
    };
    for (const Case& row : cases) {
        PopupView view(Preview::model(test::chat(), false), 420, true);
        const QImage image = Preview::draw(view, row.scheme);
        for (Bubble* bubble : shown<Bubble>(&view)) {
            const QRect card = placeOf(bubble->card(), &view);
            // QRect::right() is the last column inside the rectangle, so a card that ends at the
            // 14-point padding of a 420-point view has right() 405. That position is how the
            // user's own cards are told from received ones.
            const bool mine = card.right() == 420 - 14 - 1;
            if (mine != row.mine) continue;
            // Inside the left padding, halfway down: the card's own colour.
            const QPoint point = pixels(QRect(card.left() + 4, card.center().y(), 1, 1)).topLeft();
            EXPECT_TRUE(test::near(image.pixelColor(point), row.fill, 1))
                << int(row.scheme) << " mine " << row.mine << ": " << image.pixelColor(point).name().toStdString();
        }
    }
}

TEST(PopupRender, SenderNamesInTheirPaletteColour) {
    const QColor dana = Style::colour(Colours::paletteEntry(4));
    const QColor mom = Style::colour(Colours::paletteEntry(1));
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        PopupView view(Preview::model(test::chat(), false), 420, true);
        const QImage image = Preview::draw(view, scheme);
        const auto bubbles = shown<Bubble>(&view);
        // Bubbles come sorted from top to bottom: 0 is Dana, 1 the user's own message, 2 Mom. The
        // indexing below relies on there being three.
        ASSERT_EQ(bubbles.size(), 3u);
        const auto danaName = shown<Text>(bubbles[0]);
        const auto momName = shown<Text>(bubbles[2]);
        ASSERT_EQ(danaName[0]->text(), "Dana");
        ASSERT_EQ(momName[0]->text(), "Mom");
        const QRect danaArea = pixels(placeOf(danaName[0], &view));
        const QRect momArea = pixels(placeOf(momName[0], &view));
        EXPECT_GT(test::count(image, danaArea, dana), 20);
        // For the colour that must be absent the tolerance widens from 2 to 12, so a close shade
        // of the other name's colour fails too.
        EXPECT_EQ(test::count(image, danaArea, mom, 12), 0);
        EXPECT_GT(test::count(image, momArea, mom), 20);
        EXPECT_EQ(test::count(image, momArea, dana, 12), 0);
        // The English is not drawn in a name colour.
        EXPECT_EQ(test::count(image, pixels(placeOf(shown<Text>(bubbles[0], "english")[0], &view)), dana, 12), 0);
    }
}

TEST(PopupRender, OriginalsAreDrawnRightAlignedOnlyWhenShown) {
    for (const std::string kind : {"text", "chat"}) {
        Reading reading = test::text();
        reading.kind = kind;
        for (const bool showOriginal : {false, true}) {
            PopupView view(Preview::model(reading, showOriginal), 420, true);
            const QImage image = Preview::draw(view, Scheme::light);
            const QColor behind = kind == "chat" ? QColor(Qt::white) : background(Scheme::light);
            if (kind == "text") {
                // A strip by the right padding, down to the button row: only
                // the right-aligned originals reach it (the English is short).
                const int buttonsTop = placeOf(shown<QPushButton>(&view)[0], &view).top();
                // Points 366 to 405 across, and from the top padding down to 4 points above the
                // buttons.
                const QRect strip = pixels(QRect(420 - 14 - 40, 14, 40, buttonsTop - 14 - 4));
                EXPECT_EQ(test::ink(image, strip, behind).any(), showOriginal);
            }
            const auto originals = shown<Text>(&view, "original");
            ASSERT_EQ(originals.size(), showOriginal ? 2u : 0u);
            for (Text* original : originals) {
                const QRect area = pixels(placeOf(original, &view));
                const test::Ink drawn = test::ink(image, area, behind);
                ASSERT_TRUE(drawn.any()) << kind;
                // These are pixels, so ink may stop 4 points short of the right edge. The next
                // check wants the left third empty, which text starting at the left would fail.
                EXPECT_GE(drawn.right, area.right() - 8) << kind;
                EXPECT_GT(drawn.left, area.left() + area.width() / 3) << kind;
            }
        }
    }
}

TEST(PopupRender, TheBodyScrollsOnlyWhenNotMeasuring) {
    auto model = Preview::model(test::longChat(30), false);
    model->setBodyHeight(200);
    PopupView scrolling(model, 420, false);
    PopupView measuring(model, 420, true);
    const QImage cut = Preview::draw(scrolling, Scheme::light);
    const QImage whole = Preview::draw(measuring, Scheme::light);

    // The scrolling view is the body's 200 points, the buttons and padding;
    // its body is drawn (bubbles fill it), and the last message is not.
    EXPECT_LT(cut.height(), 2 * 300);
    // The light background is 0.96 grey, so exact white in the body comes from received bubbles
    // and not from the space between them.
    EXPECT_GT(test::count(cut, pixels(QRect(14, 14, 392, 200)), Qt::white, 0), 1000);
    const Text* last = shown<Text>(shown<Bubble>(&measuring).back(), "english")[0];
    const QRect lastArea = pixels(placeOf(const_cast<Text*>(last), &measuring));
    EXPECT_GT(lastArea.top(), cut.height());
    // Message 29 is a received one, since 29 % 3 is 2, so its bubble is white and anything else
    // found there is ink.
    EXPECT_TRUE(test::ink(whole, lastArea, Qt::white).any());
    EXPECT_EQ(whole.height(), 2 * measuring.naturalHeight());
}

}  // namespace
}  // namespace zelko
