#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/OcrImages.h"
#include "ocr/OCR.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"
#include "readers/SavedImage.h"

namespace zelko {
namespace {

class SavedImageRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OCR::available()) GTEST_SKIP() << "the OCR engine or its Hebrew data is not installed";
        test::startImages();
        test::textCard("שלום עולם", 48, {0, 0, 0}, {255, 255, 255}, 24).write_to_file(image.c_str());
    }
    std::string run(std::vector<std::string> args, const std::string& path) {
        std::ostringstream out;
        SavedImage::run(path, args, out);
        return out.str();
    }
    test::ScratchHome home;
    test::FakeHttpServer server;
    test::ScopedEnvironment translator{"ZELKO_TRANSLATE_BASE_URL", server.url()};
    std::string image = (home.path() / "saved.png").string();
};

TEST_F(SavedImageRun, PrintsTheTextThenItsEnglishWithTimings) {
    server.enqueue(test::Reply::json(R"([[["Hello world","שלום עולם"]],null,"iw"])"));
    const std::string out = run({"zelko", "--ocr", image}, image);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out, match,
                                 std::regex(R"(--- original \(\d+\.\d\ds\)\n([^]*)\n--- english \[iw\] \(\d+\.\d\ds total\)\nHello world\n)")))
        << out;
    EXPECT_NE(match[1].str().find("שלום"), std::string::npos);
    // The working copy stays behind in the temporary folder.
    EXPECT_EQ(test::readFile(home.path() / "tmp/ocrtest.png"), test::readFile(image));
}

TEST_F(SavedImageRun, NoTranslateStopsAfterTheText) {
    const std::string out = run({"zelko", "--no-translate", "--ocr", image}, image);
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(--- original \(\d+\.\d\ds\)\n[^]*\n)"))) << out;
    EXPECT_EQ(out.find("--- english"), std::string::npos);
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(SavedImageRun, FailuresPrintOneErrorLine) {
    test::writeFile(home.path() / "tmp/ocrtest.png", "left over from an earlier run");
    EXPECT_EQ(run({"zelko", "--ocr", "missing.png"}, (home.path() / "missing.png").string()),
              "error: Could not open the snap\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "tmp/ocrtest.png"));

    for (int attempt = 0; attempt < 3; ++attempt) server.enqueue(test::Reply::text("down", 503));
    const std::string out = run({"zelko", "--ocr", image}, image);
    EXPECT_NE(out.find("\nerror: Google Translate didn't answer\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelko
