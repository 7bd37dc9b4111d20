// The popup controller on Qt's offscreen platform: its model, its size and
// place, and its life. The window manager's side is tested on X11.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>

#include <set>

#include "Widgets.h"
#include "geometry/Placement.h"
#include "popup/Popup.h"
#include "popup/PopupPanel.h"
#include "popup/PopupView.h"
#include "Samples.h"
#include "screens/ScreensQt.h"
#include "shell/Wait.h"
#include "support/FakePlatform.h"

namespace zelko {
namespace {

// The presenter the popups here open with: clicks in other programs are not
// watched, as on the offscreen platform.
platform::FakePlatform& presenter() {
    // One fake serves every popup in this file. The flag is set again on each call, so a test that
    // changed it cannot affect the next popup.
    static platform::FakePlatform fake;
    fake.clicksSeen = false;
    return fake;
}

using platform::Rect;

// The popup windows that exist, shown or hidden, once the deletions asked
// for have run.
std::set<PopupPanel*> popupWindows() {
    // Deferred deletions are sent by hand because no event loop is running here to deliver them;
    // without this, windows already given up would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::set<PopupPanel*> found;
    // Looks at top-level widgets only, so a panel that is a child of another widget is not in the
    // set.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<PopupPanel*>(widget)) found.insert(panel);
    return found;
}

// The popups a test opened are closed after it.
class PopupTest : public ::testing::Test {
protected:
    // The current popup is global state and would otherwise reach into the next test. The short
    // run of events afterwards lets a fit that is still queued finish first.
    void TearDown() override {
        if (auto popup = Popup::current()) popup->close();
        test::processFor(20);
    }
    // The usable part of the screen that holds the origin, found through a one-by-one box there.
    // The result is dereferenced unchecked, so the platform must report a screen.
    static Rect visible() { return *Placement::visibleFrame({0, 0, 1, 1}, platform::ScreensQt::list()); }
};

TEST_F(PopupTest, OpensFittedAndShownInTheReadingPhase) {
    // The width follows the box within limits: a box of 340 gives 380, one of 450 stays 450, and
    // one of 1000 is cut to 560, or to the screen's width less 20 if that is smaller.
    struct Case {
        Rect box;
        int width;
    };
    const Rect screen = visible();
    const std::vector<Case> cases = {
        {{100, 299, 340, 1}, 380},
        {{50, 100, 1000, 200}, static_cast<int>(std::min(560.0, screen.width - 20))},
        {{100, 200, 450, 200}, 450},
        {{screen.width - 10, 200, 450, 100}, 450},
        {{100, screen.y + screen.height - 60, 450, 100}, 450},  // reaching past the bottom
    };
    for (const Case& row : cases) {
        auto popup = Popup::over(presenter(), row.box);
        EXPECT_EQ(Popup::current(), popup);
        EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::reading);
        EXPECT_TRUE(popup->panel()->isVisible());
        EXPECT_EQ(popup->width(), row.width);
        const int height = popup->view()->naturalHeight();
        // The expected place is worked out from the view's natural height, so the test holds
        // whatever font the machine has. The last two boxes reach past the right and bottom edges
        // of the screen.
        EXPECT_EQ(popup->frame(), Placement::frame(row.box, row.width, height, screen));
    }
}

TEST_F(PopupTest, DoneShowsTheReadingAtOnceAndRefitsOnTheNextTurn) {
    auto popup = Popup::over(presenter(), {100, 50, 450, 50});
    const Rect before = popup->frame();
    popup->done(test::chat());
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::done);
    EXPECT_EQ(popup->model()->reading(), test::chat());
    // No event has been processed since the reading arrived, so the frame must still be the old
    // one; the fit is queued, not run inside the call.
    EXPECT_EQ(popup->frame(), before);
    // Waits for the growth instead of a fixed time, because the fit runs on a later turn of the
    // event loop.
    ASSERT_TRUE(test::processUntil([&] { return popup->frame().height > before.height; }));
    EXPECT_EQ(popup->frame().height, popup->view()->naturalHeight());
    // Still hanging from the box's top edge.
    EXPECT_EQ(popup->frame().y, 50);
    EXPECT_EQ(popup->model()->bodyHeight(), std::nullopt);
}

TEST_F(PopupTest, FailedShowsTheMessageWithOriginals) {
    // An empty original leaves the reading without items; a given one becomes a single text item
    // whose English is empty. In both cases originals are switched on, so the recognised text can
    // be seen beside the message.
    for (const std::string original : {"", "שלום"}) {
        auto popup = Popup::over(presenter(), {100, 50, 450, 50});
        popup->failed("Zelko needs Screen Recording.", original);
        const auto& model = *popup->model();
        EXPECT_EQ(model.phase(), PopupModel::Phase::failed);
        EXPECT_EQ(model.message(), "Zelko needs Screen Recording.");
        EXPECT_TRUE(model.showOriginal());
        if (original.empty()) EXPECT_EQ(model.reading(), (Reading{"text", {}}));
        else EXPECT_EQ(model.reading(), (Reading{"text", {{"", "", "", false, original, ""}}}));
        test::processFor(20);
        EXPECT_EQ(popup->frame().height, popup->view()->naturalHeight());
    }
}

TEST_F(PopupTest, TallContentScrollsWithinThreeQuartersOfTheScreen) {
    const Rect screen = visible();
    // On a usable height of 800 the limit is 600. The body then gets 540, and the whole frame must
    // end up between 540 and 610.
    const double limit = screen.height * 0.75;
    auto popup = Popup::over(presenter(), {100, screen.y + 10, 450, 40});
    popup->done(test::longChat(80));
    test::processFor(20);
    // The body height is set only when the content is too tall; 60 of the limit is kept for what
    // surrounds the scrolling part.
    EXPECT_EQ(popup->model()->bodyHeight(), std::optional<double>(limit - 60));
    EXPECT_EQ(test::shown<QScrollArea>(popup->view(), "body").size(), 1u);
    EXPECT_LE(popup->frame().height, limit + 10);
    EXPECT_GE(popup->frame().height, limit - 60);

    // Shorter content afterwards goes back to its natural height.
    popup->done(test::chat());
    test::processFor(20);
    // The fixed height has to be cleared again, or a short reading would stay in a scroll area
    // sized for the long one.
    EXPECT_EQ(popup->model()->bodyHeight(), std::nullopt);
    EXPECT_TRUE(test::shown<QScrollArea>(popup->view(), "body").empty());
}

TEST_F(PopupTest, ShowingOriginalsRefitsThroughTheModel) {
    auto popup = Popup::over(presenter(), {100, 50, 450, 50});
    popup->done(test::text());
    test::processFor(20);
    const double before = popup->frame().height;
    // Only the button is clicked and nothing is called on the popup itself, so the growth shows
    // that the view's change finds its way back to the window's size.
    test::shown<QPushButton>(popup->view(), "toggle")[0]->click();
    ASSERT_TRUE(test::processUntil([&] { return popup->frame().height > before; }));
    EXPECT_EQ(popup->frame().height, popup->view()->naturalHeight());
}

TEST(PopupPanel, RoundedCardOpaqueWithOrWithoutCompositor) {
    for (const bool translucent : {false, true}) {
        PopupPanel panel(translucent);
        panel.resize(200, 100);
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Rendering only the children and the panel's own painting leaves out the window
        // background, so pixels the card does not paint keep the transparent fill and can be told
        // apart.
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor middle = image.pixelColor(100, 50);
        // The mask drops the alpha byte, so just the colours are compared; opacity is checked
        // separately below.
        EXPECT_EQ(middle.rgb() & 0xffffff, panel.palette().color(QPalette::Window).rgb() & 0xffffff);
        // Nothing behind the card shows through it: every pixel inside its
        // rounded shape is opaque, the border's included; only the
        // antialiased rim of the corners may blend.
        QPainterPath inside;
        // Moves each edge in by one and shortens the radius by one, which keeps the corner centres
        // in place. The 200 by 100 image is thus tested over 198 by 98, clear of the blended rim.
        inside.addRoundedRect(QRectF(image.rect()).adjusted(1, 1, -1, -1), PopupPanel::cornerRadius - 1,
                              PopupPanel::cornerRadius - 1);
        int clear = 0;
        // Tests pixel centres, hence the added 0.5, so a pixel counts as inside by its middle and
        // not by its top left corner.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (inside.contains(QPointF(x + 0.5, y + 0.5)) && image.pixelColor(x, y).alpha() != 255) ++clear;
        EXPECT_EQ(clear, 0) << "pixels of the card let what is behind it through; compositor: " << translucent;
        for (const QPoint edge : {QPoint(100, 0), QPoint(0, 50), QPoint(199, 50), QPoint(100, 99)})
            EXPECT_EQ(image.pixelColor(edge).alpha(), 255) << "the border at " << edge.x() << "," << edge.y();
        // Outside the rounded corner nothing is drawn; inside the edge the
        // one-point border is.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << translucent;
        EXPECT_NE(image.pixelColor(100, 0), middle) << translucent;
        // Without a compositor the window itself takes the card's shape.
        EXPECT_EQ(panel.mask().isEmpty(), translucent);
        // The mask must leave out the corner yet keep the border's own row, or the window would
        // cut off the edge it draws.
        if (!translucent) {
            EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
            EXPECT_TRUE(panel.mask().contains(QPoint(100, 50)));
            EXPECT_TRUE(panel.mask().contains(QPoint(100, 0)));
        }
    }
}

TEST_F(PopupTest, TheBodyKeepsItsScrollPositionAcrossRebuilds) {
    auto popup = Popup::over(presenter(), {100, visible().y - 20, 450, 40});
    popup->done(test::longChat(80));
    test::processFor(20);
    // Looks the scroll bar up anew on each call, because a rebuild may replace the scroll area and
    // a kept pointer would then dangle.
    auto body = [&] { return test::shown<QScrollArea>(popup->view(), "body").at(0)->verticalScrollBar(); };
    // The range must reach well past 800, since a scroll bar clamps its value and the comparisons
    // below would otherwise test the clamp.
    ASSERT_GT(body()->maximum(), 1000);
    body()->setValue(800);
    // A copy only relabels; showing the originals rebuilds and re-fits.
    test::shown<QPushButton>(popup->view(), "copy")[0]->click();
    test::processFor(20);
    EXPECT_EQ(body()->value(), 800);
    test::shown<QPushButton>(popup->view(), "toggle")[0]->click();
    test::processFor(100);
    ASSERT_TRUE(popup->model()->showOriginal());
    EXPECT_EQ(body()->value(), 800);
}

TEST_F(PopupTest, OpeningAnotherClosesTheFirst) {
    // Holding the first popup keeps it alive after it is closed, so its state and its hidden panel
    // can still be examined.
    auto first = Popup::over(presenter(), {100, 50, 450, 50});
    auto second = Popup::over(presenter(), {200, 150, 450, 50});
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(first->panel()->isVisible());
    EXPECT_TRUE(first->monitors().empty());
    EXPECT_FALSE(second->closed());
    EXPECT_TRUE(second->panel()->isVisible());
    EXPECT_EQ(Popup::current(), second);
}

TEST_F(PopupTest, ClosingTwiceOrFinishingAClosedPopupShowsNothing) {
    auto popup = Popup::over(presenter(), {100, 50, 450, 50});
    popup->close();
    popup->close();
    EXPECT_EQ(Popup::current(), nullptr);
    // A result that comes after closing still goes into the model and the panel is still fitted,
    // but it must not bring the window back. The same holds for a late failure.
    popup->done(test::chat());
    test::processFor(20);
    EXPECT_FALSE(popup->panel()->isVisible());
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::done);
    EXPECT_EQ(popup->frame().height, popup->view()->naturalHeight());
    popup->failed("Too late", "");
    test::processFor(20);
    EXPECT_FALSE(popup->panel()->isVisible());
}

TEST_F(PopupTest, EscapeAndCloseButtonClose) {
    {
        auto popup = Popup::over(presenter(), {100, 50, 450, 50});
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the closed state can be checked at once
        // without running the event loop.
        QCoreApplication::sendEvent(popup->panel(), &escape);
        EXPECT_TRUE(popup->closed());
        EXPECT_EQ(Popup::current(), nullptr);
    }
    {
        auto popup = Popup::over(presenter(), {100, 50, 450, 50});
        popup->done(test::text());
        test::processFor(20);
        test::shown<QPushButton>(popup->view(), "close")[0]->click();
        EXPECT_TRUE(popup->closed());
        EXPECT_FALSE(popup->panel()->isVisible());
    }
}

TEST_F(PopupTest, AClosedPopupIsFreedOnceNothingHoldsIt) {
    // Both observers are weak: the weak_ptr follows the popup and the QPointer its window, and
    // neither keeps its object alive.
    std::weak_ptr<Popup> weak;
    QPointer<PopupPanel> panel;
    {
        auto popup = Popup::over(presenter(), {100, 50, 450, 50});
        weak = popup;
        panel = popup->panel();
        popup->done(test::chat());  // the pending fit holds it until it runs
    }
    // Opening another popup takes the first one's place as the current one. With the test's own
    // pointer gone too, the queued fit is the holder that remains.
    Popup::over(presenter(), {100, 50, 450, 50});
    // No events have run yet, so the fit is still queued and the popup must still exist.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(test::processUntil([&] {
        // Outside a running event loop deferred deletions wait to be sent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return weak.expired() && panel.isNull();
    }));
}

TEST(PopupEnd, TheApplicationEndsWithAFitStillPending) {
    QProcess program;
    // Starts this same test program again with a flag that its main function answers before
    // GoogleTest is set up. A separate process is needed because the point is how the application
    // is torn down; a crash there shows as an abnormal exit.
    program.start(QCoreApplication::applicationFilePath(), {"--end-with-a-fit-pending"});
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(PopupTest, TheModelsActionsDoNotKeepThePopupAlive) {
    // The model is held longer than the popup here, as a view or a queued call might do. If its
    // callbacks owned the popup, the two would keep each other alive.
    std::shared_ptr<PopupModel> model;
    {
        auto popup = Popup::over(presenter(), {100, 50, 450, 50});
        model = popup->model();
        popup->close();
    }
    test::processFor(20);
    // The callbacks are still set after the popup has gone, so calling them has to be harmless.
    ASSERT_TRUE(model->onClose);
    model->onClose();   // the popup is gone: nothing happens
    model->onResize();
    EXPECT_EQ(Popup::current(), nullptr);
}

// A window prepared while the user drags is the next popup's: empty of what
// the last popup showed, placed and sized for its own box, and drawn as a
// popup built at the release would be.
TEST_F(PopupTest, APreparedWindowShowsOnlyItsOwnPopupAsOneBuiltAtOnceWould) {
    const Rect box{700, 300, 600, 80};
    // Kept until the end of the test, so that its window and model stay allocated and a new one
    // cannot turn up at the same address and spoil the pointer comparisons.
    std::shared_ptr<Popup> last = Popup::over(presenter(), {100, 50, 450, 50});
    last->done(test::chat());
    test::processFor(20);
    last->close();

    // Taken before preparing, so the one window missing from this set is the prepared one.
    std::set<PopupPanel*> windows = popupWindows();
    Popup::prepare(presenter());
    std::set<PopupPanel*> added;
    for (PopupPanel* panel : popupWindows())
        if (!windows.count(panel)) added.insert(panel);
    ASSERT_EQ(added.size(), 1u);
    PopupPanel* prepared = *added.begin();
    EXPECT_TRUE(prepared->isHidden());
    const std::shared_ptr<Popup> next = Popup::over(presenter(), box);
    // Drawn now, and the frame and width are read below, before the comparison popup opens,
    // because opening that one closes this one.
    const QImage drawn = next->panel()->grab().toImage();
    EXPECT_EQ(next->panel(), prepared);
    EXPECT_EQ(next->model()->phase(), PopupModel::Phase::reading);
    EXPECT_NE(next->model(), last->model());
    EXPECT_EQ(test::textsOf(test::shown<Text>(next->view())), std::vector<QString>{"Translating\u2026"});
    EXPECT_TRUE(test::shown<QPushButton>(next->view()).empty());
    const Rect frame = next->frame();
    const int width = next->width();

    // The prepared window has been used up, so this popup for the same box has to build its own
    // and can serve as the yardstick.
    const std::shared_ptr<Popup> fresh = Popup::over(presenter(), box);
    EXPECT_NE(fresh->panel(), prepared);
    EXPECT_EQ(frame, fresh->frame());
    EXPECT_EQ(width, fresh->width());
    EXPECT_EQ(next->view()->width(), fresh->view()->width());
    // Compares every pixel, so any leftover of the last reading or any difference in layout would
    // show.
    EXPECT_EQ(drawn, fresh->panel()->grab().toImage());
}

// One prepared window at most; it goes when discarded, when a popup opens
// inside a host instead, and it is never shown on its own.
TEST_F(PopupTest, APreparedWindowIsOneAtMostAndGoesUnlessAPopupOfItsOwnTakesIt) {
    const std::set<PopupPanel*> before = popupWindows();
    Popup::prepare(presenter());
    // The second call must not add a second window: the count below rises by one, not two.
    Popup::prepare(presenter());
    const std::set<PopupPanel*> prepared = popupWindows();
    EXPECT_EQ(prepared.size(), before.size() + 1);
    test::processFor(20);
    for (PopupPanel* panel : prepared)
        if (!before.count(panel)) {
            EXPECT_FALSE(panel->isVisible());
        }
    // Afterwards the set equals the one taken at the start, since listing the windows also sends
    // their deferred deletion.
    Popup::discardPrepared();
    EXPECT_EQ(popupWindows(), before);

    QWidget stage;
    stage.resize(1280, 800);
    Popup::prepare(presenter());
    // The hosted panel is a child of the stage and so not top-level. The set can match the earlier
    // one only if the prepared window has gone as well.
    std::shared_ptr<Popup> hosted = Popup::over(presenter(), {100, 50, 450, 50}, Popup::Host{&stage, {0, 0, 1280, 800}});
    EXPECT_EQ(hosted->panel()->parentWidget(), &stage);
    EXPECT_EQ(popupWindows(), before);
    // Closed here and not left to TearDown, which runs after the stage, the panel's parent, has
    // been destroyed.
    hosted->close();
}

}  // namespace
}  // namespace zelko
