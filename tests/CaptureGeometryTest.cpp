#include <gtest/gtest.h>

#include <regex>

#include "geometry/Geometry.h"

namespace zelko {
namespace {

using namespace Capture;

// A 1440 x 900 scale-2 primary and a 1920 x 1080 scale-1 screen to its right,
// their bottom edges in line.
const std::vector<Screen> screens = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2},
                                     {{1440, -180, 1920, 1080}, {1440, -180, 1920, 1080}, 1}};

TEST(CaptureScale, EdgesBelongToTheNextScreen) {
    struct Case {
        Point point;
        double scale;
    };
    for (const Case& row : std::vector<Case>{{{0, 0}, 2},
                                             {{1439.9, 899.9}, 2},
                                             {{1440, 10}, 1},     // right edge of the primary
                                             {{3359.9, 899.9}, 1},
                                             {{100, 900}, 2},     // bottom edge: no screen, so the primary's
                                             {{3360, 10}, 2},
                                             {{-1, -1}, 2}})
        EXPECT_EQ(scaleAt(row.point, screens), row.scale) << row.point.x << "," << row.point.y;
    const std::vector<Screen> single = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
    EXPECT_EQ(scaleAt({5000, 5000}, single), 1);
    EXPECT_EQ(scaleAt({0, 0}, {}), 2);
}

TEST(CaptureFiles, SnapNamesAreFreshUpperCaseUuids) {
    const std::string first = snapPath("/tmp/x");
    EXPECT_TRUE(std::regex_match(first, std::regex("/tmp/x/orvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.png")))
        << first;
    EXPECT_NE(snapPath("/tmp/x"), first);
}

}  // namespace
}  // namespace zelko
