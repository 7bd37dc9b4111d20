/*
 * Checks which widgets a popup view shows for a given model, and what its buttons do to the model
 * and the clipboard. A view builds its content from the model when constructed. Later changes made
 * through the model's setters reach it on a turn of the event loop, or at once through sync(). The
 * tests therefore either call sync() or run the loop with processUntil before they look again.
 * Widgets are looked up afresh after a change, because a new layout may have replaced the earlier
 * ones.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QScrollArea>

#include "Widgets.h"
#include "popup/Block.h"
#include "popup/Bubble.h"
#include "popup/PopupView.h"
#include "popup/Spinner.h"
#include "Samples.h"
#include "popup/Preview.h"
#include "shell/Wait.h"

namespace zelko {
namespace {

using test::labels;
using test::shown;
using test::textsOf;

std::shared_ptr<PopupModel> doneModel(const Reading& reading, bool showOriginal = false) {
    return Preview::model(reading, showOriginal);
}

TEST(PopupView, ReadingPhaseShowsOnlyTheProgressRow) {
    // A model nobody has touched is in the reading phase, so no setter is needed here.
    PopupView view(std::make_shared<PopupModel>(), 420, false);
    EXPECT_EQ(shown<Spinner>(&view).size(), 1u);
    EXPECT_EQ(textsOf(shown<Text>(&view)), (std::vector<QString>{"Translating\u2026"}));
    EXPECT_TRUE(shown<QPushButton>(&view).empty());
}

TEST(PopupView, FailedPhaseShowsTheMessageAndAnyOriginal) {
    // What the popup's failure does to its model: the message, a one-item
    // text reading when there is an original, and the originals shown.
    for (const std::string original : {"", "שלום עולם"}) {
        auto model = std::make_shared<PopupModel>();
        model->setMessage("No text found in that box. Try a slightly bigger box.");
        // The translation stays empty, as there is none after a failure. Without an original no
        // reading is set, and no block may appear.
        if (!original.empty()) model->setReading({"text", {{"", "", "", false, original, ""}}});
        model->setPhase(PopupModel::Phase::failed);
        model->setShowOriginal(true);
        PopupView view(model, 420, false);
        view.sync();
        EXPECT_EQ(textsOf(shown<Text>(&view, "message")),
                  (std::vector<QString>{"No text found in that box. Try a slightly bigger box."}));
        EXPECT_TRUE(shown<QPushButton>(&view).empty()) << original;
        EXPECT_TRUE(shown<Spinner>(&view).empty());
        const auto blocks = shown<Block>(&view);
        ASSERT_EQ(blocks.size(), original.empty() ? 0u : 1u);
        if (original.empty()) continue;
        // The block still has its English text widget, only with nothing in it, so the result is
        // one empty string and not an empty list.
        EXPECT_EQ(textsOf(shown<Text>(blocks[0], "english")), (std::vector<QString>{""}));
        EXPECT_EQ(textsOf(shown<Text>(blocks[0], "original")), (std::vector<QString>{QString::fromStdString(original)}));
    }
}

TEST(PopupView, OnlyTheExactKindChatGivesBubbles) {
    struct Case {
        std::string kind;
        size_t bubbles;
        size_t blocks;
    };
    // The same three messages go in each time and only the kind differs. The comparison is
    // case-sensitive, so "Chat" and an empty kind both fall back to blocks, and the English keeps
    // its order either way.
    for (const Case& row : std::vector<Case>{{"chat", 3, 0}, {"text", 0, 3}, {"", 0, 3}, {"Chat", 0, 3}}) {
        Reading reading = test::chat();
        reading.kind = row.kind;
        PopupView view(doneModel(reading), 420, false);
        EXPECT_EQ(shown<Bubble>(&view).size(), row.bubbles) << row.kind;
        EXPECT_EQ(shown<Block>(&view).size(), row.blocks) << row.kind;
        EXPECT_EQ(textsOf(shown<Text>(&view, "english")),
                  (std::vector<QString>{"Hello, how are you?", "Just fine, thanks", "See you tomorrow at 9"}))
            << row.kind;
    }
}

TEST(PopupView, DoneWithoutItemsShowsOnlyTheButtons) {
    PopupView view(doneModel({"chat", {}}), 420, false);
    EXPECT_TRUE(shown<Bubble>(&view).empty());
    // No placeholder text stands in for the missing messages.
    EXPECT_TRUE(shown<Text>(&view).empty());
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copy", "Show original", "Close"}));
}

TEST(PopupView, ButtonLabelsFollowTheModel) {
    struct Case {
        bool showOriginal;
        std::string copied;
        std::vector<QString> labels;
    };
    const std::vector<Case> cases = {
        {false, "", {"Copy", "Show original", "Close"}},
        {false, "en", {"Copied", "Show original", "Close"}},
        {false, "orig", {"Copy", "Show original", "Close"}},
        {true, "", {"Copy", "Hide original", "Copy original", "Close"}},
        {true, "en", {"Copied", "Hide original", "Copy original", "Close"}},
        {true, "orig", {"Copy", "Hide original", "Copied", "Close"}},
    };
    for (const Case& row : cases) {
        auto model = doneModel(test::text(), row.showOriginal);
        model->setCopied(row.copied);
        PopupView view(model, 420, false);
        EXPECT_EQ(labels(&view), row.labels) << row.showOriginal << " " << row.copied;
    }
}

TEST(PopupView, CopyButtonsFillTheClipboardAndMoveTheCopiedLabel) {
    const Reading reading = test::chat();
    auto model = doneModel(reading, true);
    PopupView view(model, 420, false);
    QClipboard* clipboard = QApplication::clipboard();
    // Known text in the clipboard, so that a value left by an earlier test cannot make the next
    // check pass.
    clipboard->setText("before");

    shown<QPushButton>(&view, "copy")[0]->click();
    EXPECT_EQ(clipboard->text().toStdString(), reading.englishForCopy());
    EXPECT_EQ(model->copied(), "en");
    // The labels are read with no turn of the event loop after the click, so the button's handler
    // has to bring the view up to date itself.
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copied", "Hide original", "Copy original", "Close"}));

    shown<QPushButton>(&view, "copyOriginal")[0]->click();
    EXPECT_EQ(clipboard->text().toStdString(), reading.originalForCopy());
    EXPECT_EQ(model->copied(), "orig");
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copy", "Hide original", "Copied", "Close"}));

    // Hiding and showing the originals again keeps the tag: "Copied" is back.
    model->setShowOriginal(false);
    // The setter alone leaves the buttons as they were until the loop turns; sync() applies the
    // change now. The tag stays "orig" meanwhile.
    view.sync();
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copy", "Show original", "Close"}));
    model->setShowOriginal(true);
    view.sync();
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copy", "Hide original", "Copied", "Close"}));
}

TEST(PopupView, ToggleShowsOriginalsAndAsksForAResizeOnTheNextTurn) {
    auto model = doneModel(test::text());
    int resized = 0;
    model->onResize = [&] { ++resized; };
    PopupView view(model, 420, false);
    EXPECT_TRUE(shown<Text>(&view, "original").empty());

    shown<QPushButton>(&view, "toggle")[0]->click();
    EXPECT_TRUE(model->showOriginal());
    // The click changes the model at once, but the resize request must not run inside it. A
    // request made directly from the click handler would already have counted 1 here.
    EXPECT_EQ(resized, 0);
    ASSERT_TRUE(test::processUntil([&] { return resized == 1; }));
    EXPECT_EQ(textsOf(shown<Text>(&view, "original")),
              (std::vector<QString>{"הפגישה נדחתה למחר.", "נא להביא את המסמכים."}));
    EXPECT_EQ(labels(&view), (std::vector<QString>{"Copy", "Hide original", "Copy original", "Close"}));

    shown<QPushButton>(&view, "toggle")[0]->click();
    EXPECT_FALSE(model->showOriginal());
    // Hiding the originals changes the height as well, so it needs a request of its own.
    ASSERT_TRUE(test::processUntil([&] { return resized == 2; }));
    EXPECT_TRUE(shown<Text>(&view, "original").empty());
}

TEST(PopupView, CloseRunsTheModelsActionWhenThereIsOne) {
    auto model = doneModel(test::text());
    PopupView view(model, 420, false);
    // A model without a popup: nothing happens, nothing breaks.
    shown<QPushButton>(&view, "close")[0]->click();
    int closed = 0;
    // Set after the view was built: the close button has to look up the action in the model when
    // clicked, not keep the one it found at construction.
    model->onClose = [&] { ++closed; };
    shown<QPushButton>(&view, "close")[0]->click();
    EXPECT_EQ(closed, 1);
}

TEST(PopupView, ModelChangesReachTheViewOnTheNextTurn) {
    auto model = std::make_shared<PopupModel>();
    PopupView view(model, 420, false);
    model->setReading(test::chat());
    model->setPhase(PopupModel::Phase::done);
    // Two setters have run and the view still shows the reading phase. Both changes arrive
    // together once the loop turns.
    EXPECT_EQ(shown<Bubble>(&view).size(), 0u);
    ASSERT_TRUE(test::processUntil([&] { return shown<Bubble>(&view).size() == 3; }));
    model->setMessage("Gone");
    model->setPhase(PopupModel::Phase::failed);
    // The other way to see a change, without waiting for the loop.
    view.sync();
    EXPECT_EQ(textsOf(shown<Text>(&view, "message")), (std::vector<QString>{"Gone"}));
}

TEST(PopupView, BodyScrollsOnlyWithABodyHeightAndWithoutMeasuring) {
    struct Case {
        bool measuring;
        std::optional<double> bodyHeight;
        bool scrolls;
    };
    // Of the four combinations only a set body height in a view that is not measuring gives a
    // scroll area.
    for (const Case& row : std::vector<Case>{{false, std::nullopt, false}, {false, 200.0, true}, {true, 200.0, false},
                                             {true, std::nullopt, false}}) {
        auto model = doneModel(test::longChat(30));
        model->setBodyHeight(row.bodyHeight);
        PopupView view(model, 420, row.measuring);
        const auto scrolls = shown<QScrollArea>(&view, "body");
        ASSERT_EQ(scrolls.size(), row.scrolls ? 1u : 0u) << row.measuring;
        // Messages scrolled out of sight still count, because isVisibleTo() looks at hidden
        // widgets and not at clipping.
        EXPECT_EQ(shown<Bubble>(&view).size(), 30u);
        if (row.scrolls) {
            EXPECT_EQ(scrolls[0]->height(), 200);
            // The 200 points of the body leave under 100 for buttons and padding, while 30
            // messages at full length take over 1000.
            EXPECT_LT(view.naturalHeight(), 300);
        } else {
            EXPECT_GT(view.naturalHeight(), 1000);
        }
    }
}

TEST(PopupView, UnscrolledHeightIsWhatAMeasuringViewReports) {
    struct Case {
        Reading reading;
        bool showOriginal;
        std::optional<double> bodyHeight;
        int width;
    };
    // Widths of 380, 420 and 560 wrap the text differently, and the body heights check that a
    // scrolling view reports its content and not its cut-off height. The last case has no content
    // at all.
    const std::vector<Case> cases = {
        {test::chat(), false, std::nullopt, 420}, {test::chat(), true, 80.0, 420},
        {test::text(), true, std::nullopt, 380},  {test::text(), false, 40.0, 560},
        {test::longChat(30), false, 200.0, 420}, {test::longChat(30), true, 300.0, 380},
        {test::longChat(30), false, std::nullopt, 560}, {Reading{"chat", {}}, false, 100.0, 420},
    };
    // On screen, new content is measured before it is shown.
    for (const bool onScreen : {false, true}) {
        for (const Case& row : cases) {
            auto model = std::make_shared<PopupModel>();
            // Built while the model is still empty, so the reading, phase and body height set
            // below are all pending when the height is asked for.
            PopupView shownView(model, row.width, false);
            if (onScreen) shownView.show();
            model->setReading(row.reading);
            model->setPhase(PopupModel::Phase::done);
            model->setShowOriginal(row.showOriginal);
            model->setBodyHeight(row.bodyHeight);
            PopupView measuring(model, row.width, true);
            // There is no sync() and no turn of the loop before this, so unscrolledHeight() has to
            // take the pending changes into account. The measuring view was built after them and
            // gives the expected value.
            EXPECT_EQ(shownView.unscrolledHeight(), measuring.naturalHeight())
                << row.reading.items.size() << " items, width " << row.width << ", originals " << row.showOriginal
                << ", on screen " << onScreen;
        }
    }
}

TEST(PopupView, ANewBodyHeightKeepsTheBuiltMessages) {
    struct Case {
        std::optional<double> before;
        std::optional<double> after;
        bool scrolls;
    };
    for (const Case& row : std::vector<Case>{{std::nullopt, 200.0, true}, {200.0, 300.0, true}}) {
        auto model = doneModel(test::longChat(30));
        model->setBodyHeight(row.before);
        PopupView view(model, 420, false);
        view.show();
        // A QPointer turns null when its widget is destroyed, which shows whether the bubble
        // survived. A plain pointer would dangle.
        const QPointer<Bubble> first = shown<Bubble>(&view).at(0);
        model->setBodyHeight(row.after);
        // Going from no height to 200, this waits for the scroll area to appear. Going from 200 to
        // 300 the area is there from the start, so the wait below is what lets the new height
        // through.
        ASSERT_TRUE(test::processUntil([&] { return shown<QScrollArea>(&view, "body").size() == 1u; }));
        test::processFor(20);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(shown<Bubble>(&view).at(0), first.data());
        // Qt hides a widget when its parent changes, so a bubble moved into a scroll area has to
        // be shown again. Being the same object is not enough.
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(shown<Bubble>(&view).size(), 30u);
        EXPECT_EQ(shown<QScrollArea>(&view, "body")[0]->height(), static_cast<int>(*row.after));
        EXPECT_LT(view.naturalHeight(), static_cast<int>(*row.after) + 100);
    }
    // Back to a body that does not scroll shows every message unscrolled.
    auto model = doneModel(test::longChat(30));
    model->setBodyHeight(200.0);
    PopupView view(model, 420, false);
    model->setBodyHeight(std::nullopt);
    view.sync();
    EXPECT_TRUE(shown<QScrollArea>(&view, "body").empty());
    EXPECT_EQ(shown<Bubble>(&view).size(), 30u);
    EXPECT_GT(view.naturalHeight(), 1000);
}

}  // namespace
}  // namespace zelko
