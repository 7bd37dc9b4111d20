// The free reader on pictures made the way screens show text, measured
// against the text drawn: documents in several fonts and sizes, Hebrew lines
// full of English names, addresses, prices and dates, and the awkward cases.
// Each word must come back in the script it is written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ocr/OCR.h"
#include "support/ErrorRate.h"
#include "support/ReadingFixtures.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;

struct Measured {
    std::string name;
    std::string reading;
    std::string truth;
    double rate = 0;
};

class OcrFixtures : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(OCR::available()) << "the tests need Tesseract with its Hebrew data";
        const test::ScratchHome scratch(false);
        const fs::path snap = scratch.path() / "fixture.png";
        for (const auto& fixture : test::textFixtures()) {
            fixture.image.pngsave(snap.c_str());
            const std::string reading = OCR::read(snap, fixture.pixelsPerPoint);
            measured().push_back({fixture.name, reading, fixture.truth, test::characterErrorRate(reading, fixture.truth)});
        }
    }
    static std::vector<Measured>& measured() {
        static std::vector<Measured> all;
        return all;
    }
};

TEST_F(OcrFixtures, EveryFixtureReadsWithFewErrors) {
    ASSERT_FALSE(measured().empty());
    double sum = 0;
    for (const Measured& fixture : measured()) {
        sum += fixture.rate;
        // Mixed lines must keep their English words as written.
        const double most = fixture.name.starts_with("mixed") ? 0.03 : 0.05;
        EXPECT_LE(fixture.rate, most) << fixture.name << " read as: " << fixture.reading;
    }
    EXPECT_LE(sum / static_cast<double>(measured().size()), 0.02);
}

TEST_F(OcrFixtures, EnglishAloneStaysEnglish) {
    for (const Measured& fixture : measured()) {
        if (fixture.name.find("English alone") == std::string::npos) continue;
        const auto letters = test::comparable(fixture.reading);
        const bool hebrew = std::any_of(letters.begin(), letters.end(), [](char32_t c) { return c >= 0x0590 && c <= 0x05FF; });
        EXPECT_FALSE(hebrew) << fixture.reading;
        EXPECT_NE(fixture.reading.find("Thursday at 10:30."), std::string::npos) << fixture.reading;
        return;
    }
    ADD_FAILURE() << "no English fixture";
}

TEST_F(OcrFixtures, DigitsAndSignsAloneGiveNoText) {
    // The tidying keeps lines with two letters; a second look must not make
    // letters of digits.
    for (const Measured& fixture : measured()) {
        if (fixture.name.find("digits and punctuation alone") == std::string::npos) continue;
        EXPECT_EQ(fixture.reading, "");
        return;
    }
    ADD_FAILURE() << "no fixture of digits";
}

}  // namespace
}  // namespace zelko
