/*
 * Exercises the parts of the Wayland screenshot path that work on plain values, so no compositor,
 * portal or message bus takes part. Pictures, file addresses, bus names and result maps are built
 * by hand and passed to static functions, and what comes back is compared with known answers. The
 * portal tests share one drawn picture whose colours encode position, while the KWin test builds
 * its own small raw buffer. Each test stands alone and keeps no state for the next.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>

#include "wayland/FreezePortal.h"
#include "wayland/KWinScreenshot.h"
#include "desktop/PortalRequest.h"
#include "wayland/ScreenshotPortal.h"
#include "support/Support.h"

namespace zelko::platform {
namespace {

// A picture of the whole desktop whose pixel tells where it came from.
QImage desktopPicture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // Red and blue together hold x, and green holds y modulo 256: the pixel at (2560, 0) has red 0
    // and blue 10. Two columns therefore never share a colour in pictures of these widths, and a
    // part cut at the wrong column shows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) % 256));
    return image;
}

TEST(PortalPicture, IsCutIntoEachScreensPartWhereverTheScreensLie) {
    struct Case {
        const char* layout;
        std::vector<Screen> screens;  // global points, primary first
        QSize whole;                  // the portal's picture
        std::vector<QPoint> origins;  // each screen's part in the picture
        std::vector<QSize> sizes;
        double scale;
    };
    // Origins count pixels from the picture's top left, which is the leftmost and topmost point of
    // all screens together. In the last case the screens span x from -1000 to 1280, so the picture
    // is 2280 wide and the primary screen starts at column 1000. In the second, 5120 pixels over
    // 2560 points give the scale 2.
    const std::vector<Case> cases = {
        {"one screen", {{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 1}}, {1280, 800}, {{0, 0}}, {{1280, 800}}, 1},
        {"a second screen to the right, at twice the pixels",
         {{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 2}, {{1280, 0, 1280, 800}, {1280, 0, 1280, 800}, 2}},
         {5120, 1600}, {{0, 0}, {2560, 0}}, {{2560, 1600}, {2560, 1600}}, 2},
        {"a taller second screen to the left, reaching 200 points lower, tops in line",
         {{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 1}, {{-1000, 0, 1000, 1000}, {-1000, 0, 1000, 1000}, 1}},
         {2280, 1000}, {{1000, 0}, {0, 0}}, {{1280, 800}, {1000, 1000}}, 1},
    };
    for (const Case& known : cases) {
        const QImage whole = desktopPicture(known.whole.width(), known.whole.height());
        const std::vector<Picture> pictures = FreezePortal::split(whole, known.screens);
        // Has to stop the test on a mismatch, since the loop below indexes the expected lists by
        // the pictures returned.
        ASSERT_EQ(pictures.size(), known.screens.size()) << known.layout;
        for (size_t index = 0; index < pictures.size(); ++index) {
            const Picture& picture = pictures[index];
            EXPECT_EQ(QSize(picture.width, picture.height), known.sizes[index]) << known.layout << " #" << index;
            EXPECT_EQ(picture.screen.frame, known.screens[index].frame) << known.layout;
            EXPECT_EQ(picture.screen.scale, known.scale) << known.layout;
            // The part's corners are the picture's pixels at its origin.
            const QPoint origin = known.origins[index];
            // An offset within the part, added to its origin below. For the primary screen of the
            // last case it is (1279, 799), which lands on (2279, 799) in the whole picture.
            const QPoint last(picture.width - 1, picture.height - 1);
            EXPECT_EQ(picture.pixels->front(), whole.pixel(origin)) << known.layout << " #" << index;
            EXPECT_EQ(picture.pixels->back(), whole.pixel(origin + last)) << known.layout << " #" << index;
        }
    }
    // A null picture or an empty screen list gives an empty result.
    EXPECT_TRUE(FreezePortal::split(QImage(), {{{0, 0, 10, 10}, {0, 0, 10, 10}, 1}}).empty());
    EXPECT_TRUE(FreezePortal::split(desktopPicture(4, 4), {}).empty());
}

TEST(PortalFile, IsReadAndRemovedAndAMissingOrBrokenOneGivesNoPicture) {
    test::ScratchHome home;
    const std::filesystem::path shot = home.path() / "out.png";
    ASSERT_TRUE(desktopPicture(8, 4).save(QString::fromStdString(shot.string())));
    const QString address = "file://" + QString::fromStdString(shot.string());
    const std::optional<QImage> picture = ScreenshotPortal::readAndRemove(address);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(8, 4));
    EXPECT_FALSE(std::filesystem::exists(shot)) << "the portal's file was left behind";

    // Relies on the call above having removed the file.
    EXPECT_FALSE(ScreenshotPortal::readAndRemove(address)) << "a missing file";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next read.
    std::ofstream(shot) << "not a picture";
    EXPECT_FALSE(ScreenshotPortal::readAndRemove(address)) << "an unreadable file";
    // A file that cannot be decoded is removed too.
    EXPECT_FALSE(std::filesystem::exists(shot));
    EXPECT_FALSE(ScreenshotPortal::readAndRemove("https://example.invalid/out.png")) << "not a local file";
    EXPECT_FALSE(ScreenshotPortal::readAndRemove(""));
}

TEST(PortalRequestPath, IsTheSendersNameWithItsDotsAsUnderscores) {
    // The leading colon is dropped as well, because a D-Bus object path allows only letters,
    // digits and underscores between its slashes.
    EXPECT_EQ(PortalRequest::requestPath(":1.42", "zelko7_1"), "/org/freedesktop/portal/desktop/request/1_42/zelko7_1");
    EXPECT_EQ(PortalRequest::requestPath(":12.3456", "t"), "/org/freedesktop/portal/desktop/request/12_3456/t");
}

TEST(PortalErrors, ThoseThatMeanNoPortalAreToldApartFromRefusals) {
    for (const char* absent : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.UnknownMethod",
                               "org.freedesktop.DBus.Error.UnknownInterface"})
        EXPECT_TRUE(PortalRequest::meansAbsent(absent)) << absent;
    // A missing reply counts here too: silence does not prove that there is no portal.
    for (const char* other : {"org.freedesktop.portal.Error.NotAllowed", "org.freedesktop.DBus.Error.AccessDenied",
                              "org.freedesktop.DBus.Error.NoReply"})
        EXPECT_FALSE(PortalRequest::meansAbsent(other)) << other;
}

}  // namespace
}  // namespace zelko::platform

namespace zelko {
namespace {

// KWin writes its picture raw, described by the call's results: what they
// describe is read, and a description the bytes cannot fill gives nothing.
TEST(KWinPicture, IsReadAsDescribedAndRefusedWhenTheBytesDoNotMatch) {
    QImage drawn(3, 2, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(10, 20, 30));
    // The marked pixel is the last of the buffer, so a misread stride or row order would move it.
    // All colours are opaque, so premultiplying leaves them unchanged and they compare exactly.
    drawn.setPixel(2, 1, qRgb(200, 100, 50));
    const QByteArray bytes(reinterpret_cast<const char*>(drawn.constBits()), drawn.sizeInBytes());
    const QVariantMap described{{"width", 3},
                                {"height", 2},
                                {"stride", static_cast<qlonglong>(drawn.bytesPerLine())},
                                {"format", static_cast<int>(QImage::Format_ARGB32_Premultiplied)}};
    const std::optional<QImage> read = platform::KWinScreenshot::imageOf(bytes, described);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), QSize(3, 2));
    EXPECT_EQ(read->pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(read->pixel(0, 0), qRgb(10, 20, 30));

    struct Case {
        const char* why;
        QString key;
        QVariant value;
    };
    // The buffer holds 2 rows of 12 bytes, 24 in all. A height of 3 would need 36, and a stride of
    // 8 cannot hold three pixels of 4 bytes.
    for (const Case& broken : {Case{"too few bytes for its height", "height", 3},
                               Case{"a stride narrower than a row", "stride", 8},
                               Case{"no such format", "format", 999},
                               Case{"no width", "width", 0}}) {
        // Starts from the description accepted above, so the one changed entry is the only cause
        // of the refusal.
        QVariantMap results = described;
        results[broken.key] = broken.value;
        EXPECT_FALSE(platform::KWinScreenshot::imageOf(bytes, results)) << broken.why;
    }
}

}  // namespace
}  // namespace zelko
