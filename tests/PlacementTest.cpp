/*
 * Checks the arithmetic that places a window over a chosen box. One function finds the visible
 * frame of the box's screen, and the others use that frame or its height to limit the width, the
 * body height and the final position. Coordinates grow downwards, so a larger y is lower on the
 * screen. When there is no screen the frame is an empty optional, and width and position then
 * follow from the box alone.
 */
#include <gtest/gtest.h>

#include "geometry/Placement.h"

namespace zelko {
namespace {

using platform::Rect;
using platform::Screen;

// A laptop screen with its top bar, and a larger screen to its right whose
// dock takes 50 points at the bottom, reaching 100 points below the laptop.
const Screen laptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
const Screen external{{1440, -80, 1920, 1080}, {1440, -80, 1920, 1030}, 1};

// The box is matched against the whole screen, not its visible part: one at y 5 to 20 lies above
// the laptop's visible top of 25 and still gets the laptop. Touching is not enough, as 1140 + 300
// ends exactly at 1440, where the second screen begins. The first screen in the list serves as the
// primary, so the order of the list matters.
TEST(Placement, VisibleFrameOfTheBoxesScreen) {
    struct Case {
        const char* name;
        Rect box;
        std::vector<Screen> screens;
        std::optional<Rect> expected;
    };
    const std::vector<Case> cases = {
        {"inside the first", {100, 600, 300, 200}, {laptop, external}, laptop.visibleFrame},
        {"inside the second", {2000, 600, 300, 200}, {laptop, external}, external.visibleFrame},
        {"across both: the first in the list", {1300, 600, 300, 200}, {external, laptop}, external.visibleFrame},
        {"in the top bar, outside the visible frame", {100, 5, 300, 15}, {external, laptop}, laptop.visibleFrame},
        {"only touching the second screen's edge", {1140, 600, 300, 200}, {external, laptop}, laptop.visibleFrame},
        {"on no screen: the primary", {5000, -4300, 300, 200}, {external, laptop}, external.visibleFrame},
        {"an empty box inside the second", {2000, 800, 0, 0}, {laptop, external}, external.visibleFrame},
        {"the pointer's thin box", {700, 499, 340, 1}, {laptop}, laptop.visibleFrame},
        {"no screens at all", {100, 600, 300, 200}, {}, std::nullopt},
    };
    for (const Case& row : cases) EXPECT_EQ(Placement::visibleFrame(row.box, row.screens), row.expected) << row.name;
}

// The box width is first held between 380 and 560, then cut to the visible width less 20, and
// finally kept at 1 or more. A frame 390 wide gives 370, below the usual minimum, and one 15 wide
// would give -5 but gives 1.
TEST(Placement, WidthFollowsTheBoxWithinLimits) {
    struct Case {
        const char* name;
        double boxWidth;
        std::optional<Rect> visible;
        double expected;
    };
    const std::vector<Case> cases = {
        {"the permission popup's 340-point box", 340, laptop.visibleFrame, 380},
        {"exactly the minimum", 380, laptop.visibleFrame, 380},
        {"between the limits", 450, laptop.visibleFrame, 450},
        {"fractional", 450.5, laptop.visibleFrame, 450.5},
        {"exactly the maximum", 560, laptop.visibleFrame, 560},
        {"a wide box", 1000, laptop.visibleFrame, 560},
        {"a narrow visible frame wins over the minimum", 340, Rect{0, 0, 390, 600}, 370},
        {"a narrow visible frame caps a wide box", 1000, Rect{0, 0, 500, 600}, 480},
        {"visible frame exactly 20 wider", 560, Rect{0, 0, 580, 600}, 560},
        {"a sliver of a screen still gives a window", 400, Rect{0, 0, 15, 600}, 1},
        {"no screen: only the box limits", 1000, std::nullopt, 560},
        {"no screen, small box", 10, std::nullopt, 380},
    };
    for (const Case& row : cases)
        EXPECT_DOUBLE_EQ(Placement::width({0, 0, row.boxWidth, 50}, row.visible), row.expected) << row.name;
}

// An empty result means the content fits and needs no fixed height. Above the limit the body gets
// the limit less 60, so 657.25 and 5000 both give 596.25. A content height exactly at the limit
// still fits.
TEST(Placement, BodyHeightOnlyWhenTheContentIsTooTall) {
    // The limit is three quarters of the visible height: 656.25 of 875.
    struct Case {
        double natural;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {300, std::nullopt},
        {656.25, std::nullopt},
        {657.25, 596.25},
        {5000, 596.25},
    };
    for (const Case& row : cases) EXPECT_EQ(Placement::bodyHeight(row.natural, 875), row.expected) << row.natural;
    // The limit follows the visible height: 800 gives 600, so content of 601 is cut to 540.
    EXPECT_EQ(Placement::bodyHeight(601, 800), std::optional<double>(540));
}

// The window keeps 8 points from the edges. On the right, 1440 - 380 - 8 gives 1052, and at the
// bottom, 900 - 200 - 8 gives 692. When it cannot fit, the right bound beats the left one, 1440 -
// 1500 - 8 giving -68, while the top bound beats the bottom one and holds y at 33.
TEST(Placement, FrameHangsFromTheBoxAndStaysInside) {
    const Rect visible = laptop.visibleFrame;  // 0, 25, 1440, 875
    struct Case {
        const char* name;
        Rect box;
        double width;
        double height;
        std::optional<Rect> visible;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"top-left corner on the box's", {100, 400, 450, 200}, 450, 120, visible, {100, 400, 450, 120}},
        {"taller than the box, still hanging down", {100, 380, 450, 20}, 450, 300, visible, {100, 380, 450, 300}},
        {"box 10 points from the right edge: 8 points inside",
         {1430, 500, 100, 100}, 380, 100, visible, {1052, 500, 380, 100}},
        {"box left of the visible area", {-50, 500, 400, 100}, 400, 100, visible, {8, 500, 400, 100}},
        {"near the bottom: raised to 8 points above it", {100, 840, 400, 50}, 400, 200, visible, {100, 692, 400, 200}},
        {"exactly 8 above the bottom stays", {100, 692, 400, 50}, 400, 200, visible, {100, 692, 400, 200}},
        {"box reaching into the top bar: 8 below the visible top",
         {100, 10, 400, 190}, 400, 100, visible, {100, 33, 400, 100}},
        {"taller than the screen: pinned below the top, past the bottom",
         {100, 500, 400, 100}, 400, 1000, visible, {100, 33, 400, 1000}},
        {"wider than the screen: the right bound wins",
         {100, 500, 400, 100}, 1500, 100, visible, {-68, 500, 1500, 100}},
        {"a second screen's own frame", {3300, -110, 200, 30}, 400, 200, external.visibleFrame,
         {2952, -72, 400, 200}},
        {"no screen: exactly over the box", {-500, 1300, 400, 100}, 400, 60, std::nullopt, {-500, 1300, 400, 60}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Placement::frame(row.box, row.width, row.height, row.visible), row.expected) << row.name;
}

}  // namespace
}  // namespace zelko
