// The selection screen's arithmetic: clicks against drags, the box in global
// points, the window under a click and the picture's pixels under a box.
#include <gtest/gtest.h>

#include "geometry/Selection.h"

namespace zelko {
namespace {

using platform::Point;
using platform::Rect;
using platform::Screen;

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
    EXPECT_EQ(Selection::spanned({400, 300}, {100, 500}), (Rect{100, 300, 300, 200}));
}

TEST(Selection, WindowPointsBecomeGlobalOnEachScreen) {
    const Screen primary{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    const Screen right{{1440, 100, 1280, 800}, {1440, 100, 1280, 800}, 1};
    EXPECT_EQ(Selection::toGlobal({0, 0}, primary), (Point{0, 0}));
    EXPECT_EQ(Selection::toGlobal({100, 400}, primary), (Point{100, 400}));
    EXPECT_EQ(Selection::toGlobal({10, 20}, right), (Point{1450, 120}));
}

TEST(Selection, TheTopmostWindowHoldingThePointIsPicked) {
    const std::vector<Rect> frames = {{200, 200, 300, 200}, {100, 200, 600, 400}};
    EXPECT_EQ(Selection::windowAt({300, 300}, frames), frames[0]);
    EXPECT_EQ(Selection::windowAt({200, 200}, frames), frames[0]) << "left and top edges belong to the window";
    EXPECT_EQ(Selection::windowAt({500, 300}, frames), frames[1]) << "the right edge does not";
    EXPECT_EQ(Selection::windowAt({300, 400}, frames), frames[1]) << "nor the bottom edge";
    EXPECT_EQ(Selection::windowAt({800, 300}, frames), std::nullopt);
    EXPECT_EQ(Selection::within({1200, 700, 400, 300}, {0, 0, 1440, 900}), (Rect{1200, 700, 240, 200}));
    EXPECT_EQ(Selection::within({-100, -50, 300, 100}, {0, 0, 1440, 900}), (Rect{0, 0, 200, 50}));
    EXPECT_EQ(Selection::within({1500, 0, 10, 10}, {0, 0, 1440, 900}), std::nullopt);
}

TEST(Selection, TheBoxIsCutFromThePictureAtTheScreensScale) {
    const Screen primary{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    EXPECT_EQ(Selection::pixelsOf({100, 400, 300, 200}, primary, 2880, 1800), (Selection::PixelRect{200, 800, 600, 400}));
    const Screen right{{1440, 100, 1280, 800}, {1440, 100, 1280, 800}, 1.5};
    EXPECT_EQ(Selection::pixelsOf({1450, 120, 100, 50}, right, 1920, 1200), (Selection::PixelRect{15, 30, 150, 75}));
    // A box that reaches past the picture is cut at its edge.
    EXPECT_EQ(Selection::pixelsOf({1400, -50, 100, 100}, primary, 2880, 1800), (Selection::PixelRect{2800, 0, 80, 100}));
    EXPECT_EQ(Selection::sizeLabel({0, 0, 300, 200}, 2), "600 × 400");
}

}  // namespace
}  // namespace zelko
