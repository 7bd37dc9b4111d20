#include <gtest/gtest.h>

#include <filesystem>

#include "Capture/Capture.h"
#include "FakePlatform.h"
#include "OcrImages.h"
#include "ScreenshotMaim.h"
#include "Support.h"
#include "Wait.h"

namespace zelko {
namespace {

using platform::ScreenshotRequest;

class InteractiveCapture : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::FakePlatform platform;
    std::vector<std::optional<Capture::Grab>> results;

    void SetUp() override {
        home.enableLog();
        platform.holdScreenshots = true;
        test::startImages();
    }
    void start() {
        Capture::interactive(platform, [this](std::optional<Capture::Grab> grab) { results.push_back(grab); });
    }
    // The person at the mouse, seen by the capture's sampling timer.
    void mouse(platform::Point at, bool down) {
        platform.pointerAt = at;
        platform.buttonDown = down;
        test::processFor(60);
    }
    void toolExits(bool wroteFile, int width = 600, int height = 400) {
        if (wroteFile) vips::VImage::black(width, height).write_to_file(platform.screenshots.back().path.c_str());
        platform.heldScreenshot("");
    }
    std::vector<std::string> logLines() const { return home.logLines(); }
};

TEST_F(InteractiveCapture, ADragGivesItsBoxAndTheScaleUnderTheRelease) {
    start();
    ASSERT_EQ(platform.screenshots.size(), 1u);
    EXPECT_EQ(platform.screenshots[0].kind, ScreenshotRequest::Kind::interactive);
    EXPECT_EQ(std::filesystem::path(platform.screenshots[0].path).parent_path(), home.path() / "tmp");
    EXPECT_TRUE(Capture::busy());
    start();  // a second request while the tool runs is ignored
    EXPECT_EQ(platform.screenshots.size(), 1u);

    mouse({100, 500}, true);
    mouse({400, 300}, false);
    toolExits(true);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->rect, (platform::Rect{100, 300, 300, 200}));
    EXPECT_EQ(results[0]->pixelsPerPoint, 2);
    EXPECT_EQ(results[0]->png, platform.screenshots[0].path);
    EXPECT_FALSE(Capture::busy());
}

TEST_F(InteractiveCapture, AClickUsesThePictureAroundTheRelease) {
    start();
    mouse({500, 500}, true);
    mouse({502, 501}, false);
    toolExits(true, 600, 200);
    ASSERT_TRUE(results.at(0));
    EXPECT_EQ(results[0]->rect, (platform::Rect{352, 451, 300, 100}));
}

TEST_F(InteractiveCapture, AButtonStillDownAtTheEndCountsAsReleasedThere) {
    start();
    mouse({100, 100}, true);
    platform.pointerAt = {300, 250};
    toolExits(true);
    ASSERT_TRUE(results.at(0));
    EXPECT_EQ(results[0]->rect, (platform::Rect{100, 100, 200, 150}));
}

TEST_F(InteractiveCapture, EscapeAndAMissingToolGiveNothingAndFreeTheCapture) {
    start();
    toolExits(false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(Capture::busy());

    start();
    platform.heldScreenshot("No such file or directory");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"cancelled", "screencapture failed: No such file or directory"}));
}

TEST(RegionCapture, ConvertsTheRegionAndNeedsTheFile) {
    test::ScratchHome home;
    test::startImages();
    platform::FakePlatform platform;  // primary screen 1440 x 900 at scale 2
    platform.screenshotTool = [](const ScreenshotRequest& request) {
        vips::VImage::black(10, 10).write_to_file(request.path.c_str());
    };
    const auto grab = Capture::region(platform, {100.9, 200, 640, 480});
    ASSERT_TRUE(grab);
    EXPECT_EQ(platform.screenshots.at(0).kind, ScreenshotRequest::Kind::region);
    EXPECT_EQ(grab->rect, (platform::Rect{100.9, 220, 640, 480}));
    EXPECT_EQ(grab->pixelsPerPoint, 2);
    platform.screenshotTool = nullptr;
    EXPECT_FALSE(Capture::region(platform, {0, 0, 10, 10}));
}

TEST(Maim, ArgumentsForEachKindOfSnap) {
    using Kind = ScreenshotRequest::Kind;
    using platform::ScreenshotMaim::arguments;
    EXPECT_EQ(arguments({"/t/a.png", Kind::interactive, {}}), (std::vector<std::string>{"-s", "-u", "/t/a.png"}));
    EXPECT_EQ(arguments({"/t/a.png", Kind::screen, {}}), (std::vector<std::string>{"-u", "/t/a.png"}));
    EXPECT_EQ(arguments({"/t/a.png", Kind::region, {100, 200, 640, 480}}),
              (std::vector<std::string>{"-u", "-g", "640x480+100+200", "/t/a.png"}));
}

}  // namespace
}  // namespace zelko
