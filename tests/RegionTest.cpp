#include <gtest/gtest.h>

#include <sstream>

#include "geometry/Mouse.h"
#include "support/FakePlatform.h"
#include "geometry/Region.h"

namespace zelko {
namespace {

using platform::Rect;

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

TEST(RegionText, RectanglesAndPointsPrintInTheirShortestForm) {
    EXPECT_EQ(Region::describe(Rect{390, 370, 440, 210}), "(390.0, 370.0, 440.0, 210.0)");
    EXPECT_EQ(Region::describe(Rect{100.9, -0.5, 0, 1e21}), "(100.9, -0.5, 0.0, 1e+21)");
    EXPECT_EQ(Region::describe(platform::Point{390, 320}), "(390.0, 320.0)");
    EXPECT_EQ(Region::number(1.0 / 3), "0.3333333333333333");
}

TEST(MouseDrag, MovesPressesStepsAndReleasesInTopLeftPoints) {
    platform::FakePlatform platform;  // a 900-point-high primary screen
    std::ostringstream out;
    Mouse::drag(platform, {390, 580}, {830, 370}, out);
    EXPECT_EQ(out.str(), "synthetic drag cg (390.0, 320.0) -> (830.0, 530.0)\n");
    const auto& events = platform.mouseEvents;
    ASSERT_EQ(events.size(), 23u);
    EXPECT_EQ(events[0], std::pair(platform::MouseAction::move, platform::Point{390, 320}));
    EXPECT_EQ(events[1], std::pair(platform::MouseAction::press, platform::Point{390, 320}));
    EXPECT_EQ(events[2], std::pair(platform::MouseAction::drag, platform::Point{412, 330.5}));
    EXPECT_EQ(events[21], std::pair(platform::MouseAction::drag, platform::Point{830, 530}));
    EXPECT_EQ(events[22], std::pair(platform::MouseAction::release, platform::Point{830, 530}));
}

}  // namespace
}  // namespace zelko
