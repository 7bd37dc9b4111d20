/*
 * Checks how a snap is shrunk, flattened and turned into JPEG, and which message a bad file gives.
 * The size rule is tested alone by numbers. The other tests write real image files with libvips,
 * pass their paths to Snapshot::jpeg and decode the result to look at its size and pixels. Those
 * tests share a fixture that starts the image library before any image is made.
 */
#include <gtest/gtest.h>

#include <vips/vips8>

#include "support/OcrImages.h"
#include "base/Fail.h"
#include "vips/Vips.h"
#include "imaging/TargetSize.h"
#include "readers/Snapshot.h"
#include "support/Support.h"

namespace zelko {
namespace {

using vips::VImage;

TEST(Snapshot, TargetSizeShrinksOnlyAndTruncates) {
    struct Case {
        int width, height;
        Imaging::Size target;
    };
    // The longer side is brought down to 2000 and the other is scaled with it, then cut to a whole
    // number: 1964 * 2000 / 3024 is 1298.9 and gives 1298. Very thin images reach zero that way,
    // as 2 * 2000 / 5000 is 0.8.
    for (const Case& row : std::vector<Case>{{4000, 1000, {2000, 500}},
                                             {3024, 1964, {2000, 1298}},
                                             {1500, 800, {1500, 800}},
                                             {2000, 2000, {2000, 2000}},
                                             {5000, 2, {2000, 0}},
                                             {1, 2001, {0, 2000}}})
        EXPECT_EQ(Imaging::targetSize(row.width, row.height, 2000), row.target) << row.width << "x" << row.height;
}

class SnapshotFiles : public ::testing::Test {
protected:
    test::ScratchHome home{false};
    std::string path(const std::string& name) { return (home.path() / name).string(); }
    VImage decode(const std::string& jpeg) {
        // libvips reads lazily and does not copy the buffer it is given. The callers pass a
        // temporary string, so the pixels must be decoded into memory before this returns, or the
        // image would refer to freed bytes.
        return VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy_memory();
    }
    void SetUp() override { Vips::start(); }
};

TEST_F(SnapshotFiles, ShrinksLargeSnapsToTheTargetSize) {
    const auto png = path("wide.png");
    VImage::black(4000, 1000, VImage::option()->set("bands", 3)).write_to_file(png.c_str());
    const VImage result = decode(Snapshot::jpeg(png, 2000, 0.85));
    EXPECT_EQ(result.width(), 2000);
    EXPECT_EQ(result.height(), 500);
    EXPECT_EQ(result.bands(), 3);
}

TEST_F(SnapshotFiles, TransparentAreasBecomeWhite) {
    const auto png = path("clear.png");
    // A 300 x 100 RGBA image: left half opaque black, right half fully transparent black.
    VImage rgb = VImage::black(300, 100, VImage::option()->set("bands", 3));
    // Adding a constant gives a float image, so it is cast back to bytes to match the colour
    // bands. The zero block inserted at x = 150 then clears the right half.
    VImage alpha = (VImage::black(300, 100) + 255).cast(VIPS_FORMAT_UCHAR);
    alpha = alpha.insert(VImage::black(150, 100).cast(VIPS_FORMAT_UCHAR), 150, 0);
    // The joined image is tagged as sRGB so that its fourth band counts as alpha and not as one
    // more plain channel.
    rgb.cast(VIPS_FORMAT_UCHAR).bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(png.c_str());
    const VImage result = decode(Snapshot::jpeg(png, 2000, 0.85));
    ASSERT_EQ(result.width(), 300);
    // JPEG is lossy, so the limits leave some room, and both points lie far from the edge at x =
    // 150. The right half is black under its transparency: dropping the alpha without blending
    // would give 0 there, not white.
    EXPECT_LT(result.getpoint(40, 50)[0], 20);
    for (double channel : result.getpoint(260, 50)) EXPECT_GT(channel, 235);
}

TEST_F(SnapshotFiles, FailuresCarryTheUserTexts) {
    test::writeFile(path("text.png"), "this is not an image");
    // This file is a valid image, but its target height is 0 (2 * 2000 / 5000, cut), so it fails
    // with the other message.
    VImage::black(5000, 2).write_to_file(path("thin.png").c_str());
    // Half of a real PNG still starts with the right signature, so a look at the first bytes is
    // not enough to reject it.
    const std::string truncated = [&] {
        VImage::black(64, 64).write_to_file(path("whole.png").c_str());
        const std::string bytes = test::readFile(path("whole.png"));
        return bytes.substr(0, bytes.size() / 2);
    }();
    test::writeFile(path("truncated.png"), truncated);
    std::filesystem::create_directory(path("folder.png"));
    // A few bytes that declare more pixels than any screen has.
    test::writeFile(path("declared.png"), test::declaredGif(8000, 7000));
    // A format the image library does not trust with outside files.
    test::writeFile(path("portable.png"), "P3\n2 1\n255\n0 0 0 255 255 255\n");
    struct Case {
        std::string file;
        std::string text;
    };
    for (const Case& row : std::vector<Case>{{"missing.png", "Could not open the snap"},
                                             {"text.png", "Could not open the snap"},
                                             {"truncated.png", "Could not open the snap"},
                                             {"folder.png", "Could not open the snap"},
                                             {"declared.png", "Could not open the snap"},
                                             {"portable.png", "Could not open the snap"},
                                             {"thin.png", "Could not read the snap"}}) {
        try {
            Snapshot::jpeg(path(row.file), 2000, 0.85);
            // ADD_FAILURE doesn't leave the loop, so one wrongly accepted file doesn't hide the
            // rows after it.
            ADD_FAILURE() << row.file;
        } catch (const Fail& fail) {
            EXPECT_STREQ(fail.what(), row.text.c_str()) << row.file;
        }
    }
}

}  // namespace
}  // namespace zelko
