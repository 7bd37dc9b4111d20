/*
 * Checks the path a typed box takes: text is parsed into a rectangle, the rectangle is judged
 * against the screens, then printed or mirrored into bottom-left coordinates. The Region calls
 * take their screens as arguments, so the tests share no state and may run in any order. The last
 * test sends a mouse drag through a fake platform and checks both the logged line and the recorded
 * events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "geometry/Mouse.h"
#include "support/FakePlatform.h"
#include "geometry/Region.h"

namespace zelko {
namespace {

using platform::Rect;

// The text is split at commas, pieces that are empty or not wholly a number are dropped, and
// exactly four numbers must remain. So "10,20,300,200,x" passes because x drops out, while
// "10,20,300,200 " fails because its last piece carries a space and only three are left.
TEST(RegionText, FourWholeNumbersMakeARectangle) {
    struct Case {
        std::string text;
        std::optional<Rect> rect;
    };
    const std::vector<Case> cases = {
        {"10,20,300,200", Rect{10, 20, 300, 200}},
        {"10, 20, 300, 200", std::nullopt},  // the spaced pieces are dropped
        {"10,20,300,200,x", Rect{10, 20, 300, 200}},
        {",,10,,20,300,200,", Rect{10, 20, 300, 200}},
        {"1.5,-2,3e2,0x10", Rect{1.5, -2, 300, 16}},
        {"10,20,300", std::nullopt},
        {"10,20,300,200,5", std::nullopt},
        {"10,20,300,200 ", std::nullopt},
        {"", std::nullopt},
        {"a,b,c,d", std::nullopt},
    };
    for (const Case& row : cases) EXPECT_EQ(Region::parse(row.text), row.rect) << row.text;
}

TEST(RegionText, AnEmptyBoxOrOneOnNoScreenCannotBeSnapped) {
    // Two screens side by side, the second lower and smaller.
    const std::vector<platform::Screen> screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 900}, 1},
                                                   {{1440, 100, 800, 600}, {1440, 100, 800, 600}, 2}};
    struct Case {
        Rect rect;
        std::optional<std::string> problem;
    };
    // Touching is not overlap: the box at 1440, 0 ends at y 100, just where the second screen
    // starts, and begins at x 1440, just where the first one ends. A NaN width counts as empty.
    const std::vector<Case> cases = {
        {{100, 100, 400, 200}, std::nullopt},
        {{1400, 150, 100, 100}, std::nullopt},  // across both screens
        {{2000, 600, 500, 500}, std::nullopt},  // partly off the second
        {{-50, -50, 60, 60}, std::nullopt},     // a corner of the first
        {{0, 0, 0, 0}, "the box is empty"},
        {{10, 10, 0, 50}, "the box is empty"},
        {{10, 10, 50, -5}, "the box is empty"},
        {{10, 10, std::nan(""), 50}, "the box is empty"},
        {{5000, 5000, 10, 10}, "the box is on no screen"},
        {{1440, 0, 100, 100}, "the box is on no screen"},  // above the second, right of the first
        {{-100, 0, 100, 100}, "the box is on no screen"},  // touching an edge is not overlapping
    };
    for (const Case& row : cases)
        EXPECT_EQ(Region::problem(row.rect, screens), row.problem) << Region::describe(row.rect);
    EXPECT_EQ(Region::problem({0, 0, 10, 10}, {}), "the box is on no screen");
}

// Whole values keep a ".0", others get the fewest digits that still read back as the same double,
// and very large ones switch to an exponent.
TEST(RegionText, RectanglesAndPointsPrintInTheirShortestForm) {
    EXPECT_EQ(Region::describe(Rect{390, 370, 440, 210}), "(390.0, 370.0, 440.0, 210.0)");
    EXPECT_EQ(Region::describe(Rect{100.9, -0.5, 0, 1e21}), "(100.9, -0.5, 0.0, 1e+21)");
    EXPECT_EQ(Region::describe(platform::Point{390, 320}), "(390.0, 320.0)");
    EXPECT_EQ(Region::number(1.0 / 3), "0.3333333333333333");
}

// The printed form is the program's geometry mirrored about the primary
// screen's (the first's) height, and back again.
TEST(RegionText, BottomLeftFormIsMirroredAboutThePrimaryScreensHeight) {
    const platform::Screen tall{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1};
    const platform::Screen laptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
    struct Case {
        const char* name;
        std::vector<platform::Screen> screens;
        Rect topLeft;
        Rect bottomLeft;
    };
    // The new y is height - y - box height: 1080 - 200 - 480 = 400. The formula is its own
    // inverse, so each row is checked both ways. The laptop rows use the full height of 900, not
    // the 875 of the second rectangle: 900 - 310 - 230 = 360.
    const std::vector<Case> cases = {
        {"one screen", {tall}, {100, 200, 640, 480}, {100, 400, 640, 480}},
        {"fractions kept", {tall}, {100.9, 200.5, 640.25, 480}, {100.9, 399.5, 640.25, 480}},
        {"the demonstration's card", {laptop}, {380, 310, 460, 230}, {380, 360, 460, 230}},
        {"the first screen is the primary one", {laptop, tall}, {0, 0, 10, 10}, {0, 890, 10, 10}},
        {"no screen: about 0", {}, {100, 200, 640, 480}, {100, -680, 640, 480}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(Region::bottomLeft(row.topLeft, row.screens), row.bottomLeft) << row.name;
        EXPECT_EQ(Region::topLeft(row.bottomLeft, row.screens), row.topLeft) << row.name;
    }
}

TEST(MouseDrag, MovesPressesStepsAndReleasesInTopLeftPoints) {
    platform::FakePlatform platform;
    std::ostringstream out;
    Mouse::drag(platform, {390, 320}, {830, 530}, out);
    EXPECT_EQ(out.str(), "synthetic drag cg (390.0, 320.0) -> (830.0, 530.0)\n");
    const auto& events = platform.mouseEvents;
    // One move, one press, twenty drag steps and one release make 23. Each step covers a twentieth
    // of the way, so the first lands at 390 + 440 / 20 = 412 and 320 + 210 / 20 = 330.5, and the
    // last exactly on the end point.
    ASSERT_EQ(events.size(), 23u);
    EXPECT_EQ(events[0], std::pair(platform::MouseAction::move, platform::Point{390, 320}));
    EXPECT_EQ(events[1], std::pair(platform::MouseAction::press, platform::Point{390, 320}));
    EXPECT_EQ(events[2], std::pair(platform::MouseAction::drag, platform::Point{412, 330.5}));
    EXPECT_EQ(events[21], std::pair(platform::MouseAction::drag, platform::Point{830, 530}));
    EXPECT_EQ(events[22], std::pair(platform::MouseAction::release, platform::Point{830, 530}));
}

}  // namespace
}  // namespace zelko
