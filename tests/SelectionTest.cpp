// The selection screen's arithmetic: clicks against drags, the box in global
// points, the window under a click and the picture's pixels under a box.
#include <gtest/gtest.h>

#include "geometry/Selection.h"

namespace zelko {
namespace {

using platform::Point;
using platform::Rect;
using platform::Screen;

// Movement of four points or less on either axis makes a click: (100, 100) to (104, 300) is one
// despite its 200 points downwards, since the box would be a sliver. Distance counts in both
// directions, so going back to (96, 96) is a click too.
TEST(Selection, ADragOfMoreThanFourPointsEachWayIsABox) {
    struct Case {
        Point press, release;
        bool click;
    };
    for (const Case& row : std::vector<Case>{{{100, 100}, {104, 300}, true},
                                             {{100, 100}, {300, 104}, true},
                                             {{100, 100}, {96, 96}, true},
                                             {{100, 100}, {104.5, 104.5}, false},
                                             {{100, 100}, {50, 20}, false}})
        EXPECT_EQ(Selection::isClick(row.press, row.release), row.click) << row.release.x << "," << row.release.y;
    // The drag may run any way; the smaller x and y become the origin, here 100 and 300, and the
    // sizes are the differences, 300 and 200.
    EXPECT_EQ(Selection::spanned({400, 300}, {100, 500}), (Rect{100, 300, 300, 200}));
}

// Adds the origin of the screen's first rectangle: (10, 20) on the right screen becomes 1440 + 10
// = 1450 and 100 + 20 = 120. The second rectangle's offset of 25 plays no part, so points on the
// primary screen stay as they are.
TEST(Selection, WindowPointsBecomeGlobalOnEachScreen) {
    const Screen primary{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    const Screen right{{1440, 100, 1280, 800}, {1440, 100, 1280, 800}, 1};
    EXPECT_EQ(Selection::toGlobal({0, 0}, primary), (Point{0, 0}));
    EXPECT_EQ(Selection::toGlobal({100, 400}, primary), (Point{100, 400}));
    EXPECT_EQ(Selection::toGlobal({10, 20}, right), (Point{1450, 120}));
}

TEST(Selection, TheTopmostWindowHoldingThePointIsPicked) {
    // Listed front to back. The first covers x from 200 up to but not including 500 and y from 200
    // up to 400, and lies wholly inside the second, so a point just past its edge falls through to
    // the one behind.
    const std::vector<Rect> frames = {{200, 200, 300, 200}, {100, 200, 600, 400}};
    EXPECT_EQ(Selection::windowAt({300, 300}, frames), frames[0]);
    EXPECT_EQ(Selection::windowAt({200, 200}, frames), frames[0]) << "left and top edges belong to the window";
    EXPECT_EQ(Selection::windowAt({500, 300}, frames), frames[1]) << "the right edge does not";
    EXPECT_EQ(Selection::windowAt({300, 400}, frames), frames[1]) << "nor the bottom edge";
    EXPECT_EQ(Selection::windowAt({800, 300}, frames), std::nullopt);
    // Keeps the part shared with the screen: 1200 + 400 = 1600 is cut at 1440, leaving a width of
    // 240, and 700 + 300 = 1000 is cut at 900, leaving 200. With nothing shared there is no
    // rectangle.
    EXPECT_EQ(Selection::within({1200, 700, 400, 300}, {0, 0, 1440, 900}), (Rect{1200, 700, 240, 200}));
    EXPECT_EQ(Selection::within({-100, -50, 300, 100}, {0, 0, 1440, 900}), (Rect{0, 0, 200, 50}));
    EXPECT_EQ(Selection::within({1500, 0, 10, 10}, {0, 0, 1440, 900}), std::nullopt);
}

// The window the selection screen outlines is the one a click takes: the
// topmost frame under the pointer in stacking order, cut to the pointer's
// screen.
TEST(Selection, TheWindowUnderThePointerIsTheTopmostOnItsScreen) {
    const Screen left{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    const Screen right{{1440, 0, 1280, 800}, {1440, 0, 1280, 800}, 1};
    // Topmost first: a dialog over an editor over a window that spans both
    // screens, and a panel along the left screen's top.
    const std::vector<Rect> stack = {{400, 300, 200, 100}, {100, 100, 800, 600}, {1000, 200, 900, 400},
                                     {0, 0, 1440, 25}};
    struct Case {
        const char* where;
        Point pointer;
        // A reference, so the screens must outlive the table; both are declared above it.
        const Screen& screen;
        std::optional<Rect> outlined;
    };
    // The wide window runs from x 1000 to 1900. Cut to the left screen it is 1440 - 1000 = 440
    // wide, cut to the right one 1900 - 1440 = 460. The last row points inside that window but
    // past the left screen's edge, so it gets nothing when asked about the left screen.
    const std::vector<Case> cases = {
        {"on the dialog, over the editor", {450, 350}, left, Rect{400, 300, 200, 100}},
        {"on the dialog's top-left corner", {400, 300}, left, Rect{400, 300, 200, 100}},
        {"just past the dialog's right edge", {600, 350}, left, Rect{100, 100, 800, 600}},
        {"just past the dialog's bottom edge", {450, 400}, left, Rect{100, 100, 800, 600}},
        {"on the editor only", {150, 650}, left, Rect{100, 100, 800, 600}},
        {"on the editor where it covers the wide window", {850, 300}, left, Rect{100, 100, 800, 600}},
        {"on the wide window's part on the left screen", {1200, 300}, left, Rect{1000, 200, 440, 400}},
        {"on the wide window's part on the right screen", {1500, 300}, right, Rect{1440, 200, 460, 400}},
        {"on the panel", {700, 10}, left, Rect{0, 0, 1440, 25}},
        {"on the bare desktop", {50, 800}, left, std::nullopt},
        {"on the bare desktop of the right screen", {2000, 700}, right, std::nullopt},
        {"off the screen asked about", {1500, 300}, left, std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Selection::windowUnder(row.pointer, stack, row.screen), row.outlined) << row.where;
    EXPECT_EQ(Selection::windowUnder({450, 350}, {}, left), std::nullopt) << "no windows known";
}

TEST(Selection, TheBoxIsCutFromThePictureAtTheScreensScale) {
    const Screen primary{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    // The screen's origin is subtracted first and the result is then multiplied by the scale: 100
    // and 400 at scale 2 give 200 and 800. The right screen shows that the order matters: (1450 -
    // 1440) × 1.5 = 15 and (120 - 100) × 1.5 = 30.
    EXPECT_EQ(Selection::pixelsOf({100, 400, 300, 200}, primary, 2880, 1800), (Selection::PixelRect{200, 800, 600, 400}));
    const Screen right{{1440, 100, 1280, 800}, {1440, 100, 1280, 800}, 1.5};
    EXPECT_EQ(Selection::pixelsOf({1450, 120, 100, 50}, right, 1920, 1200), (Selection::PixelRect{15, 30, 150, 75}));
    // A box that reaches past the picture is cut at its edge.
    EXPECT_EQ(Selection::pixelsOf({1400, -50, 100, 100}, primary, 2880, 1800), (Selection::PixelRect{2800, 0, 80, 100}));
    // The label gives pixels, not points: 300 × 2 and 200 × 2.
    EXPECT_EQ(Selection::sizeLabel({0, 0, 300, 200}, 2), "600 × 400");
}

}  // namespace
}  // namespace zelko
