#include <gtest/gtest.h>

#include <regex>

#include "Capture/Geometry.h"
#include "OcrImages.h"
#include "Support.h"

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

TEST(CaptureBox, DragsSpanTheirRectangleAndClicksUseThePicture) {
    struct Case {
        std::string name;
        std::optional<PixelSize> picture;
        std::optional<Point> start, end;
        Point pointer;
        Rect box;
    };
    const std::vector<Case> cases = {
        {"drag up and right", PixelSize{600, 400}, Point{100, 500}, Point{400, 300}, {0, 0}, {100, 300, 300, 200}},
        {"drag down and left", std::nullopt, Point{400, 300}, Point{100, 500}, {0, 0}, {100, 300, 300, 200}},
        {"a click picks a window", PixelSize{600, 200}, Point{500, 500}, Point{502, 503}, {0, 0}, {352, 453, 300, 100}},
        {"4 points is still a click", PixelSize{600, 200}, Point{500, 500}, Point{504, 700}, {0, 0}, {354, 650, 300, 100}},
        {"just over 4 points each way", std::nullopt, Point{500, 500}, Point{504.5, 504.5}, {0, 0}, {500, 500, 4.5, 4.5}},
        {"no release seen: centred on the pointer", PixelSize{300, 100}, std::nullopt, std::nullopt, {2000, 500},
         {1850, 450, 300, 100}},
        {"unreadable picture", std::nullopt, std::nullopt, Point{700, 400}, {0, 0}, {550, 350, 300, 100}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(rectFor(row.picture, row.start, row.end, row.pointer, screens), row.box) << row.name;
}

TEST(CaptureRegion, TopLeftRegionsBecomeGlobalPoints) {
    const std::vector<Screen> tall = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
    EXPECT_EQ(toGlobal({100, 200, 640, 480}, tall), (Rect{100, 400, 640, 480}));
    EXPECT_EQ(toGlobal({100.9, 200.5, 640.25, 480}, tall), (Rect{100.9, 399.5, 640.25, 480}));
    EXPECT_EQ(toGlobal({100, 200, 640, 480}, {}), (Rect{100, -680, 640, 480}));
}

TEST(CaptureFiles, SnapNamesAreFreshUpperCaseUuidsAndPicturesAreMeasured) {
    const std::string first = snapPath("/tmp/x");
    EXPECT_TRUE(std::regex_match(first, std::regex("/tmp/x/orvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.png")))
        << first;
    EXPECT_NE(snapPath("/tmp/x"), first);

    test::ScratchHome home(false);
    test::startImages();
    const auto png = home.path() / "picture.png";
    vips::VImage::black(64, 32).write_to_file(png.c_str());
    const auto size = pictureSize(png.string());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 64);
    EXPECT_EQ(size->height, 32);
    test::writeFile(home.path() / "text.png", "no picture");
    EXPECT_FALSE(pictureSize((home.path() / "text.png").string()));
    EXPECT_FALSE(pictureSize((home.path() / "missing.png").string()));
}

}  // namespace
}  // namespace zelko
