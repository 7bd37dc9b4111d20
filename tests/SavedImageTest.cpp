/*
 * Runs the command that reads a saved image from start to end: the text is recognised, printed,
 * translated and printed again, or one error line and status 1 come out. The fixture points the
 * translator at a loopback server and checks after each run that the temporary folder is empty.
 * The last test takes the working copy alone, checking its permissions, its contents and when it
 * is removed.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include <vips/vips8>

#include "support/OcrImages.h"
#include "ocr/OCR.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"
#include "readers/SavedImage.h"

namespace zelko {
namespace {

// Needs a real OCR engine with Hebrew data, and skips its tests where that is missing.
class SavedImageRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test here needs to ask
        // again.
        if (!OCR::available()) GTEST_SKIP() << "the OCR engine or its Hebrew data is not installed";
        test::startImages();
        test::textCard("שלום עולם", 48, {0, 0, 0}, {255, 255, 255}, 24).write_to_file(image.c_str());
    }
    // Returns the output for the caller to match. The path is passed beside the arguments because
    // SavedImage::run takes both; the status is checked here, so a test expecting failure must
    // pass 1.
    std::string run(std::vector<std::string> args, const std::string& path, int expectedStatus = 0) {
        std::ostringstream out;
        EXPECT_EQ(SavedImage::run(path, args, out), expectedStatus) << out.str();
        // Nothing of the reading is left in the shared temporary folder,
        // whatever became of it.
        EXPECT_TRUE(std::filesystem::is_empty(home.path() / "tmp")) << out.str();
        return out.str();
    }
    // Built from top to bottom: the translator setting needs the server's address and the image
    // path needs the home.
    test::ScratchHome home;
    test::FakeHttpServer server;
    test::ScopedEnvironment translator{"ZELKO_TRANSLATE_BASE_URL", server.url()};
    std::string image = (home.path() / "saved.png").string();
};

TEST_F(SavedImageRun, PrintsTheTextThenItsEnglishWithTimings) {
    server.enqueue(test::Reply::json(R"([[["Hello world","שלום עולם"]],null,"iw"])"));
    const std::string out = run({"zelko", "--ocr", image}, image);
    std::smatch match;
    // In this regex dialect a dot doesn't match a line break, so [^]* is used to let the
    // recognised text span several lines. The "iw" in the heading is the language named in the
    // queued reply.
    ASSERT_TRUE(std::regex_match(out, match,
                                 std::regex(R"(--- original \(\d+\.\d\ds\)\n([^]*)\n--- english \[iw\] \(\d+\.\d\ds total\)\nHello world\n)")))
        << out;
    // Only one of the two words is looked for, so the test doesn't depend on the engine reading
    // the whole line perfectly.
    EXPECT_NE(match[1].str().find("שלום"), std::string::npos);
}

TEST_F(SavedImageRun, NoTranslateStopsAfterTheText) {
    const std::string out = run({"zelko", "--no-translate", "--ocr", image}, image);
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(--- original \(\d+\.\d\ds\)\n[^]*\n)"))) << out;
    EXPECT_EQ(out.find("--- english"), std::string::npos);
    // No reply was queued either; a count of zero shows that the text wasn't sent out at all.
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(SavedImageRun, FailuresPrintOneErrorLineNamingTheCauseAndFail) {
    const std::string missing = (home.path() / "missing.png").string();
    EXPECT_EQ(run({"zelko", "--ocr", missing}, missing, 1),
              "error: Could not open the snap: " + missing + ": No such file or directory\n");

    const std::string text = (home.path() / "notes.png").string();
    test::writeFile(text, "plain words, no picture");
    EXPECT_EQ(run({"zelko", "--ocr", text}, text, 1),
              "error: Could not open the snap: " + text + ": not an image Zelko reads\n");

    // 8000 × 8000 is more than any screen has: refused from its header.
    const std::string huge = (home.path() / "huge.png").string();
    // That is 64 million pixels against a limit of 50 million.
    vips::VImage::black(8000, 8000).write_to_file(huge.c_str());
    EXPECT_EQ(run({"zelko", "--ocr", huge}, huge, 1),
              "error: Could not open the snap: " + huge + ": 8000 × 8000 pixels, more than the 50 million Zelko reads\n");

    // Enough refusals for three attempts within the one run. The recognised text is already
    // printed by then, which is why the error is searched for after a line break and not compared
    // as the whole output.
    for (int attempt = 0; attempt < 3; ++attempt) server.enqueue(test::Reply::text("down", 503));
    const std::string out = run({"zelko", "--ocr", image}, image, 1);
    EXPECT_NE(out.find("\nerror: Google Translate didn't answer\n"), std::string::npos) << out;
}

TEST(WorkingCopy, IsPrivateUnpredictableAndGoesWithItsScope) {
    test::ScratchHome home;
    test::startImages();
    const std::string image = (home.path() / "saved.png").string();
    test::textCard("שלום", 24, {0, 0, 0}, {255, 255, 255}, 8).write_to_file(image.c_str());
    // With OV_KEEP set in the surrounding environment the copies would stay and the empty-folder
    // checks would fail.
    const test::ScopedEnvironment noKeep("OV_KEEP", std::nullopt);
    std::set<std::string> folders;
    // The copy is destroyed at the end of each round, so the second folder must get a new name
    // even though the first one is already gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SavedImage::WorkingCopy copy(image);
        const std::filesystem::path folder = std::filesystem::path(copy.path()).parent_path();
        EXPECT_EQ(folder.parent_path(), home.path() / "tmp");
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
        EXPECT_EQ(std::filesystem::status(copy.path()).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(test::readFile(copy.path()), test::readFile(image));
        folders.insert(folder.string());
        // What a reader derives beside the copy goes with it.
        test::writeFile(folder / "snap.bw.png", "derived");
    }
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "tmp"));

    // A failure inside the scope, an exception, still removes everything.
    try {
        const SavedImage::WorkingCopy copy(image);
        // Unwinding destroys the copy before the handler is entered, so the folder is already
        // empty when it is checked.
        throw std::runtime_error("the reading failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "tmp"));

    // OV_KEEP keeps the working files for whoever looks into a reading.
    const test::ScopedEnvironment keep("OV_KEEP", "1");
    // Declared outside the block so the path outlives the copy; the file is looked for after the
    // destructor has had its chance to remove it.
    std::string kept;
    {
        const SavedImage::WorkingCopy copy(image);
        kept = copy.path();
    }
    EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace zelko
