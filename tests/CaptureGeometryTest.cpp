#include <gtest/gtest.h>

#include <regex>

#include "geometry/Geometry.h"

namespace zelko {
namespace {

using namespace Capture;

// A 1440 x 900 scale-2 primary and a 1920 x 1080 scale-1 screen to its right.
const std::vector<Screen> screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2},
                                     {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 1}};

TEST(CaptureScale, EdgesBelongToTheNextScreen) {
    struct Case {
        Point point;
        double scale;
    };
    for (const Case& row : std::vector<Case>{{{0, 0}, 2},
                                             {{1439.9, 899.9}, 2},
                                             {{1440, 10}, 1},     // right edge of the primary
                                             {{3359.9, 1079.9}, 1},
                                             {{100, 900}, 2},     // top edge: no screen, so the primary's
                                             {{3360, 10}, 2},
                                             {{-1, -1}, 2}})
        EXPECT_EQ(scaleAt(row.point, screens), row.scale) << row.point.x << "," << row.point.y;
    const std::vector<Screen> single = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
    EXPECT_EQ(scaleAt({5000, 5000}, single), 1);
    EXPECT_EQ(scaleAt({0, 0}, {}), 2);
}

TEST(CaptureRegion, TopLeftRegionsBecomeGlobalPoints) {
    const std::vector<Screen> tall = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
    EXPECT_EQ(toGlobal({100, 200, 640, 480}, tall), (Rect{100, 400, 640, 480}));
    EXPECT_EQ(toGlobal({100.9, 200.5, 640.25, 480}, tall), (Rect{100.9, 399.5, 640.25, 480}));
    EXPECT_EQ(toGlobal({100, 200, 640, 480}, {}), (Rect{100, -680, 640, 480}));
}

TEST(CaptureFiles, SnapNamesAreFreshUpperCaseUuids) {
    const std::string first = snapPath("/tmp/x");
    EXPECT_TRUE(std::regex_match(first, std::regex("/tmp/x/orvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.png")))
        << first;
    EXPECT_NE(snapPath("/tmp/x"), first);
}

}  // namespace
}  // namespace zelko
