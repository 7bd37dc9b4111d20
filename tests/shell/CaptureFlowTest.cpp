/*
 * Drives a screen snap from request to result against a fake desktop. A request freezes the
 * screens, puts a selection window over them and later hands its callback either a snap or an
 * empty optional. The picture file comes only from a separate cut of that snap. Capture is called
 * through static functions and keeps its selection or stage between calls, so a test has to end
 * what it began before the next request can count. Two plain tests at the end cover the snap of a
 * given region and the command line built for the screenshot tool.
 */
#include <gtest/gtest.h>

// The image library (through OcrImages.h) comes before Qt, whose keywords
// would otherwise clash with GLib's headers.
#include "support/OcrImages.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>

#include <filesystem>

#include "app/Menu.h"
#include "capture/Capture.h"
#include "support/FakePlatform.h"
#include "popup/Popup.h"
#include "popup/PopupPanel.h"
#include "x11/ScreenshotMaim.h"
#include "support/Support.h"
#include "Wait.h"

namespace zelko {
namespace {

using platform::ScreenshotRequest;

// The selection screen over the fake's frozen desktop, driven with mouse and
// key events on its windows.
class InteractiveCapture : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::FakePlatform platform;
    // Gets one entry when a request ends: the snap if something was chosen, an empty optional if
    // it was cancelled or failed. An entry count that stays the same means the request is still
    // open.
    std::vector<std::optional<Capture::Snap>> results;

    void SetUp() override { home.enableLog(); }
    // A failed ASSERT leaves a test in the middle of a selection. Without this cancel the next
    // test's start() would be ignored as a second request, and the old callback would still point
    // at this fixture.
    void TearDown() override { Capture::cancel(); }
    void start() {
        Capture::interactive(platform, ScreenPermission::failureText,
                             [this](std::optional<Capture::Snap> snap) { results.push_back(snap); });
    }
    std::vector<QWidget*> windows() {
        std::vector<QWidget*> found;
        // Only visible windows count, so a selection window that is hidden but not yet deleted is
        // taken as gone.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "selection" && widget->isVisible()) found.push_back(widget);
        // Qt promises no order for top-level widgets. Sorting by x makes index 0 the leftmost
        // screen, which the tests with two screens rely on.
        std::sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        return found;
    }
    // A drag in a window's own points.
    void drag(QWidget* window, QPoint from, QPoint to) {
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // The move goes through the midpoint first, so the selection sees a drag in progress and
        // not just a jump to the end.
        QTest::mouseMove(window, (from + to) / 2);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        // Gives queued events time to run, so callers can look at the results right after the
        // drag.
        test::processFor(20);
    }
    std::vector<std::string> logLines() const { return home.logLines(); }
    // is_empty throws if the directory does not exist, so this needs tmp to be there already.
    bool snapFilesLeft() const { return !std::filesystem::is_empty(home.path() / "tmp"); }
};

TEST_F(InteractiveCapture, ADragGivesExactlyItsBoxAndThatPartOfTheFrozenPicture) {
    start();  // one screen, 1440 x 900 points at scale 2
    start();  // a second request while selecting is ignored
    EXPECT_EQ(platform.count("freeze"), 1u);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(windows()[0]->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_TRUE(Capture::busy());

    drag(windows()[0], {100, 400}, {400, 600});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    const Capture::Snap& chosen = *results[0];
    // The box is corner and size, not two corners: from 100,400 to 400,600 gives a width of 300
    // and a height of 200.
    EXPECT_EQ(chosen.grab.rect, (platform::Rect{100, 400, 300, 200}));
    EXPECT_EQ(chosen.grab.pixelsPerPoint, 2);
    EXPECT_EQ(std::filesystem::path(chosen.grab.png).parent_path(), home.path() / "tmp");
    // Nothing is cut or encoded before the popup can open: the file is
    // written by the cut, which the reading's thread makes.
    EXPECT_FALSE(std::filesystem::exists(chosen.grab.png));
    EXPECT_EQ(Capture::cut(chosen), chosen.grab);
    // Only the owner may read or write the file, since a snap can show anything that was on the
    // screen.
    EXPECT_EQ(std::filesystem::status(chosen.grab.png).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const QImage snap(QString::fromStdString(chosen.grab.png));
    // The file is in pixels and the box in points: 300 x 200 points at scale 2 make 600 x 400
    // pixels.
    ASSERT_EQ(snap.size(), QSize(600, 400));
    // Two opposite corners and a point inside show that the cut is neither shifted nor scaled. The
    // box starts at 100,400 points, which is pixel 200,800 of the frozen picture, so the last
    // pixel 599,399 must equal the pattern at 799,1199.
    for (const QPoint& at : {QPoint(0, 0), QPoint(599, 399), QPoint(37, 211)})
        EXPECT_EQ(snap.pixel(at), platform::FakePlatform::pattern(0, 200 + at.x(), 800 + at.y())) << at.x() << "," << at.y();
    EXPECT_FALSE(Capture::busy());
    EXPECT_TRUE(windows().empty());
}

TEST_F(InteractiveCapture, OnTheSecondOfTwoScreensTheBoxIsInGlobalPointsAndCutAtThatScreensScale) {
    // The scales differ, so a cut that took the first screen's scale would come out at half the
    // size. The second screen starts at 1440,400, which makes window points and global points
    // differ on both axes.
    platform.screenList = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}, {{1440, 400, 640, 400}, {1440, 400, 640, 400}, 2}};
    start();
    ASSERT_EQ(windows().size(), 2u);
    EXPECT_EQ(windows()[1]->geometry(), QRect(1440, 400, 640, 400));
    // Dragged from bottom right to top left, so the corners have to be put in order. The window
    // box 10,20 with size 100 x 50 then moves by the screen's origin to 1450,420.
    drag(windows()[1], {110, 70}, {10, 20});
    ASSERT_TRUE(results.at(0));
    EXPECT_EQ(results[0]->grab.rect, (platform::Rect{1450, 420, 100, 50}));
    EXPECT_EQ(results[0]->grab.pixelsPerPoint, 2);
    const QImage snap(QString::fromStdString(Capture::cut(*results[0]).png));
    ASSERT_EQ(snap.size(), QSize(200, 100));
    // The pattern's first argument is the screen's index. Its pixels count from that screen's own
    // corner, so 10,20 points at scale 2 are pixel 20,40, without the global offset.
    EXPECT_EQ(snap.pixel(0, 0), platform::FakePlatform::pattern(1, 20, 40));
}

// A click (a drag of 4 points or less) picks the topmost window under it,
// the whole screen on the bare desktop, and nothing where windows are unknown.
TEST_F(InteractiveCapture, AClickPicksTheWindowUnderItWhereWindowsAreKnown) {
    platform.screenList = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}};
    struct Case {
        QPoint from, to;
        bool windowsKnown;
        std::optional<platform::Rect> box;
    };
    // One short side is enough for a click: the second row is 4 points wide but 30 high and still
    // picks a window. In the fourth row the window at 1200,700 is 400 x 300, of which 240 x 200
    // lies on the 1440 x 900 screen.
    const std::vector<Case> cases = {
        {{300, 300}, {300, 300}, true, platform::Rect{200, 200, 300, 200}},      // the top window
        {{150, 500}, {154, 530}, true, platform::Rect{100, 200, 600, 400}},      // 4 points across: the one below
        {{1000, 100}, {1003, 103}, true, platform::Rect{0, 0, 1440, 900}},       // bare desktop
        {{1300, 800}, {1300, 800}, true, platform::Rect{1200, 700, 240, 200}},   // cut to the screen
        {{300, 300}, {302, 301}, false, std::nullopt},                           // windows unknown
    };
    for (const Case& row : cases) {
        // The desktop is frozen by hand before start(), so that the row's windows can be put into
        // it and the selection works on them. The window list runs from front to back: at 300,300
        // both of the first two match and the first wins.
        platform.frozenDesktop.reset();
        platform.freeze([&](std::optional<platform::FrozenDesktop> desktop, const platform::FreezeFailure&) {
            platform.frozenDesktop = std::move(desktop);
        }, {});
        platform.frozenDesktop->windowsKnown = row.windowsKnown;
        if (row.windowsKnown)
            platform.frozenDesktop->windows = {{200, 200, 300, 200}, {100, 200, 600, 400}, {1200, 700, 400, 300}};
        results.clear();
        start();
        ASSERT_EQ(windows().size(), 1u);
        drag(windows()[0], row.from, row.to);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].has_value(), row.box.has_value());
        // Both must hold a value before they are compared. A mismatch has already failed above,
        // and reading an empty optional here would be undefined.
        if (results[0] && row.box) {
            EXPECT_EQ(results[0]->grab.rect, *row.box) << row.from.x() << "," << row.from.y();
        }
    }
}

// Before the click, the window it would take is shown clear in a light
// outline wherever the pointer goes, and nothing is over the bare desktop.
TEST_F(InteractiveCapture, TheWindowUnderThePointerIsOutlinedBeforeTheClick) {
    platform.screenList = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}};
    platform.freeze([&](std::optional<platform::FrozenDesktop> desktop, const platform::FreezeFailure&) {
        platform.frozenDesktop = std::move(desktop);
    }, {});
    platform.frozenDesktop->windows = {{200, 200, 300, 200}, {100, 200, 600, 400}};
    start();
    ASSERT_EQ(windows().size(), 1u);
    QWidget* window = windows()[0];
    // Compares the same coordinates in the window and the pattern, which works only because this
    // screen has scale 1 and starts at 0,0.
    const auto clear = [](const QImage& image, QPoint at) {
        return image.pixel(at) == platform::FakePlatform::pattern(0, at.x(), at.y());
    };
    // Tests for a bright pixel and not an exact colour, so the outline's shade may change a little
    // without breaking the test.
    const auto light = [](const QImage& image, QPoint at) {
        const QColor colour = image.pixelColor(at);
        return colour.red() >= 200 && colour.green() >= 200 && colour.blue() >= 200;
    };
    struct Case {
        QPoint pointer;
        std::vector<QPoint> clear, dimmed, outline;
    };
    // The edges are worked out from the frames. The top window starts at 200,200 with size 300 x
    // 200, so its last pixel is 499,399, and the outline is looked for at x 199 and 500 and y 199
    // and 400.
    const std::vector<Case> cases = {
        // On the top window: it is clear, the one below it dimmed, and the
        // outline runs just outside its frame.
        {{300, 300}, {{200, 200}, {499, 399}, {350, 300}}, {{150, 500}, {600, 300}}, {{199, 300}, {500, 300}, {300, 199}, {300, 400}}},
        // On the window below: all of it is clear.
        {{150, 500}, {{150, 500}, {300, 300}, {699, 599}}, {{50, 50}, {800, 300}}, {{99, 400}, {700, 400}, {400, 600}}},
        // On the bare desktop: everything dimmed.
        {{1000, 100}, {}, {{300, 300}, {150, 500}, {1000, 100}}, {}},
    };
    for (const Case& row : cases) {
        // Sent straight to the window: on a display, QTest would move the real
        // pointer, whose events arrive later.
        QMouseEvent move(QEvent::MouseMove, row.pointer, window->mapToGlobal(row.pointer), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        // grab() paints the widget into a pixmap at once, so there is no need to wait for a paint
        // event after the move.
        const QImage shown = window->grab().toImage();
        for (QPoint at : row.clear) EXPECT_TRUE(clear(shown, at)) << row.pointer.x() << ": clear at " << at.x() << "," << at.y();
        // Dimmed means only that the pixel is no longer the original one; how dark it gets is not
        // fixed here.
        for (QPoint at : row.dimmed) EXPECT_FALSE(clear(shown, at)) << row.pointer.x() << ": dimmed at " << at.x() << "," << at.y();
        for (QPoint at : row.outline) EXPECT_TRUE(light(shown, at)) << row.pointer.x() << ": outline at " << at.x() << "," << at.y();
    }
    QTest::keyClick(window, Qt::Key_Escape);
}

TEST_F(InteractiveCapture, EscapeARightClickOrTheHotkeyAgainCancelAndLeaveNothing) {
    const std::vector<std::function<void(QWidget*)>> cancellations = {
        [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); },
        [](QWidget* window) { QTest::mouseClick(window, Qt::RightButton, {}, {50, 50}); },
        [](QWidget* window) { QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier | Qt::MetaModifier); },
        [](QWidget*) { Capture::cancel(); },
    };
    for (const auto& cancellation : cancellations) {
        results.clear();
        start();
        ASSERT_EQ(windows().size(), 1u);
        // Each cancellation arrives in the middle of a drag with the left button still down, so a
        // half-made box must not turn into a snap.
        QTest::mousePress(windows()[0], Qt::LeftButton, {}, {10, 10});
        QTest::mouseMove(windows()[0], {200, 200});
        cancellation(windows()[0]);
        test::processFor(20);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0]);
        EXPECT_FALSE(Capture::busy());
        EXPECT_TRUE(windows().empty());
    }
    // One line for each of the four ways, so none of them logs twice or goes unlogged.
    EXPECT_EQ(logLines(), std::vector<std::string>(4, "cancelled"));
    EXPECT_FALSE(snapFilesLeft());
}

TEST_F(InteractiveCapture, ADesktopThatCannotBeSeenIsLoggedAndTheFrozenPicturesGoOnceTheSnapIsCut) {
    platform.freezeFailure = {platform::FreezeFailure::Reason::noScreen, ""};
    start();
    // Nothing is processed between start() and this check: a failed freeze calls back before
    // start() returns.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(Capture::busy());
    EXPECT_EQ(logLines(), (std::vector<std::string>{"screen capture failed: no screen to read"}));

    platform.freezeFailure = {};
    // A second screen gives a picture that is not chosen, which must be released earlier than the
    // chosen one.
    platform.screenList.push_back({{1440, 0, 1440, 900}, {1440, 0, 1440, 900}, 2});
    platform.freeze([&](std::optional<platform::FrozenDesktop> desktop, const platform::FreezeFailure&) {
        platform.frozenDesktop = std::move(desktop);
    }, {});
    // Weak pointers let the test see when the pixels are freed without keeping them alive itself.
    std::vector<std::weak_ptr<const std::vector<uint32_t>>> pictures;
    for (const auto& picture : platform.frozenDesktop->pictures) pictures.push_back(picture.pixels);
    start();
    // The fake's copy must go too, or it would hold the pixels and the checks below would fail.
    // After this only the capture and its snap can keep them.
    platform.frozenDesktop.reset();
    drag(windows().at(0), {10, 10}, {60, 60});
    ASSERT_TRUE(results.at(1));
    test::processFor(20);
    EXPECT_TRUE(pictures.at(1).expired()) << "the other screen's picture outlived the choice";
    Capture::cut(*results.at(1));
    // The stored snap can hold the chosen picture's pixels, so it is dropped before the last
    // check.
    results.clear();
    for (const auto& picture : pictures) EXPECT_TRUE(picture.expired()) << "a frozen picture outlived the snap";
}

// While the desktop asks the user, the snap waits without a limit and says
// so; the hotkey again (or the note's Cancel) withdraws the question, and an
// answer given goes on to the selection screen.
TEST_F(InteractiveCapture, WhileTheDesktopAsksItWaitsAndCanBeWithdrawn) {
    platform.freezeAsks = true;
    std::vector<platform::FreezeWait> waits;
    auto startWaiting = [&] {
        Capture::interactive(
            platform, ScreenPermission::failureText,
            [this](std::optional<Capture::Snap> snap) { results.push_back(snap); }, {},
            [&](platform::FreezeWait wait) { waits.push_back(wait); });
    };
    startWaiting();
    EXPECT_EQ(waits, std::vector<platform::FreezeWait>{platform::FreezeWait::permission});
    EXPECT_TRUE(Capture::busy());
    EXPECT_TRUE(results.empty());
    // Withdrawing has to do three things: tell the platform once, give the callback an empty
    // result, and report the wait as over so that a note on show can go.
    Capture::cancel();
    EXPECT_EQ(platform.count("cancelFreeze"), 1u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(Capture::busy());
    EXPECT_EQ(waits, (std::vector<platform::FreezeWait>{platform::FreezeWait::permission, platform::FreezeWait::over}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "screen capture: waiting for your answer in the desktop's permission dialog",
                              "cancelled"}));

    // Allowed this time: the selection screen comes up over the picture.
    startWaiting();
    ASSERT_TRUE(platform.pendingFreeze);
    // Asking is switched off for a moment to get a frozen desktop from the same fake. The request
    // made by startWaiting() stays pending meanwhile and is answered with that desktop.
    platform.freezeAsks = false;
    std::optional<platform::FrozenDesktop> desktop;
    platform.freeze(
        [&](std::optional<platform::FrozenDesktop> frozen, const platform::FreezeFailure&) { desktop = frozen; }, {});
    platform.freezeAsks = true;
    platform.answerFreeze(desktop, {});
    ASSERT_EQ(windows().size(), 1u);
    drag(windows()[0], {10, 10}, {60, 60});
    // The first entry is the withdrawn request's, the second this one's.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1]);
}

TEST_F(InteractiveCapture, WhereTheDesktopPlacesWindowsTheChosenScreenStaysAsThePopupsStage) {
    platform.windowsPlaced = false;
    start();
    ASSERT_EQ(windows().size(), 1u);
    QWidget* window = windows()[0];
    drag(window, {100, 400}, {400, 600});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->grab.rect, (platform::Rect{100, 400, 300, 200}));
    // The selection is over although its window stays up: a stage does not count as busy, so a new
    // snap can start.
    EXPECT_FALSE(Capture::busy());
    const std::optional<Capture::Stage> stage = Capture::stage();
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->window, window);
    EXPECT_EQ(stage->screen, platform.screenList[0].frame);
    EXPECT_EQ(windows(), std::vector<QWidget*>{window}) << "the stage went with the choice";

    // The popup opens inside the stage, over the box, in the stage's points.
    const std::shared_ptr<Popup> popup = Popup::over(platform, results[0]->grab.rect, Popup::Host{stage->window, stage->screen});
    EXPECT_EQ(popup->panel()->parentWidget(), window);
    // The screen starts at 0,0, so the box has the same numbers in global points and in the
    // stage's own.
    EXPECT_EQ(popup->panel()->geometry().topLeft(), QPoint(100, 400));
    EXPECT_EQ(popup->frame().x, 100);
    EXPECT_EQ(popup->frame().y, 400);

    // Escape on the stage ends it and tells whoever waits on it.
    int ended = 0;
    Capture::whenStageEnds([&ended] { ++ended; });
    QTest::keyClick(window, Qt::Key_Escape);
    test::processFor(20);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(Capture::stage());
    EXPECT_TRUE(windows().empty());
    popup->close();
}

TEST_F(InteractiveCapture, ANewSnapEndsTheStageOfTheLastAndAClickBesideThePopupEndsItToo) {
    platform.windowsPlaced = false;
    int ended = 0;
    start();
    drag(windows().at(0), {100, 400}, {400, 600});
    ASSERT_TRUE(Capture::stage());
    Capture::whenStageEnds([&ended] { ++ended; });
    // The last stage has to end before the freeze, or it would be in the new picture. The count is
    // checked with no events processed in between, so the callback must run inside start().
    start();
    EXPECT_EQ(ended, 1) << "the new snap froze the desktop with the last stage on it";
    ASSERT_EQ(windows().size(), 1u);
    drag(windows()[0], {50, 50}, {300, 200});
    const std::optional<Capture::Stage> stage = Capture::stage();
    ASSERT_TRUE(stage);
    const std::shared_ptr<Popup> popup = Popup::over(platform, results.at(1)->grab.rect, Popup::Host{stage->window, stage->screen});
    // A callback belongs to one stage, so the second stage needs its own. The final count of 2,
    // not 3, shows that the first one did not run again.
    Capture::whenStageEnds([&ended] { ++ended; });
    // A press on the popup stays with the popup; one beside it ends the stage.
    QTest::mouseClick(popup->panel(), Qt::LeftButton, {}, QPoint(5, 5));
    test::processFor(20);
    // The panel is a child of the stage, and Qt passes a mouse event that a child ignores on to
    // its parent. The popup therefore has to keep the press to itself for the stage to stay.
    EXPECT_TRUE(Capture::stage());
    QTest::mouseClick(stage->window, Qt::LeftButton, {}, QPoint(800, 700));
    test::processFor(20);
    EXPECT_EQ(ended, 2);
    EXPECT_FALSE(Capture::stage());
    popup->close();
}

TEST(RegionCapture, TheRegionIsTheBoxAndNeedsTheFile) {
    test::ScratchHome home;
    test::startImages();
    platform::FakePlatform platform;  // primary screen 1440 x 900 at scale 2
    // Plays the screenshot tool by writing a picture of 10 x 10 pixels. Its size does not match
    // the region, so the rectangle expected below can only come from the request. The fraction in
    // 100.9 must pass through unrounded.
    platform.screenshotTool = [](const ScreenshotRequest& request) {
        vips::VImage::black(10, 10).write_to_file(request.path.c_str());
    };
    const auto grab = Capture::region(platform, ScreenPermission::failureText, {100.9, 200, 640, 480});
    ASSERT_TRUE(grab);
    EXPECT_EQ(platform.screenshots.at(0).kind, ScreenshotRequest::Kind::region);
    EXPECT_EQ(platform.screenshots.at(0).region, (platform::Rect{100.9, 200, 640, 480}));
    EXPECT_EQ(grab->rect, (platform::Rect{100.9, 200, 640, 480}));
    EXPECT_EQ(grab->pixelsPerPoint, 2);
    // With no tool nothing writes the file, and the region gives an empty result instead of a grab
    // without a picture.
    platform.screenshotTool = nullptr;
    EXPECT_FALSE(Capture::region(platform, ScreenPermission::failureText, {0, 0, 10, 10}));
}

TEST(Maim, ArgumentsForEachKindOfSnap) {
    using Kind = ScreenshotRequest::Kind;
    using platform::ScreenshotMaim::arguments;
    // A snap of the whole screen passes no geometry, whatever the region holds. The -u option
    // leaves the mouse pointer out of the picture.
    EXPECT_EQ(arguments({"/t/a.png", Kind::screen, {}}), (std::vector<std::string>{"-u", "/t/a.png"}));
    // maim wants the size before the position, the reverse of the order in the rectangle: 100,
    // 200, 640, 480 becomes 640x480+100+200.
    EXPECT_EQ(arguments({"/t/a.png", Kind::region, {100, 200, 640, 480}}),
              (std::vector<std::string>{"-u", "-g", "640x480+100+200", "/t/a.png"}));
}

}  // namespace
}  // namespace zelko
