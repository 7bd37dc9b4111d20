// Where the engine and its language data are found, and what the real
// Tesseract reads from snaps drawn at test time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "support/OcrImages.h"
#include "ocr/OCR.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using vips::VImage;

// The search walks the candidates in the order given and returns the first that is both a regular
// file and executable, or nullopt when none is. Each file below fails one condition or meets both,
// so a dropped check or a changed order alters a result.
TEST(OcrLookup, FirstRegularExecutableFileWins) {
    test::ScratchHome scratch(false);
    // A directory usually carries execute bits too, so a check of permissions alone would accept
    // this one.
    const fs::path folder = scratch.path() / "folder";
    const fs::path plain = scratch.path() / "plain";
    const fs::path first = scratch.path() / "first";
    const fs::path second = scratch.path() / "second";
    const fs::path missing = scratch.path() / "missing";
    fs::create_directories(folder);
    for (const auto& file : {plain, first, second}) writeFile(file, "#!/bin/sh\n");
    // Both scripts qualify, so only their position in the list decides between them.
    fs::permissions(first, fs::perms::owner_all);
    fs::permissions(second, fs::perms::owner_all);
    // Set outright, so the missing execute bit does not depend on the mode the file was created
    // with.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);

    const struct {
        const char* name;
        std::vector<std::string> candidates;
        std::optional<std::string> found;
    } cases[] = {
        {"skips what is not an executable file", {missing, folder, plain, first, second}, first.string()},
        {"keeps the given order", {second, first}, second.string()},
        {"none qualifies", {missing, folder, plain}, std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    for (const auto& [name, candidates, found] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OCR::firstExecutable(candidates), found);
    }
}

TEST(OcrLookup, TheEngineIsLookedUpOnceAndAgreesFromEveryThread) {
    // Pointers are collected rather than values: equal addresses prove that the threads share one
    // stored result, where equal text could come from separate searches.
    std::vector<std::future<const std::optional<std::string>*>> lookups;
    for (int thread = 0; thread < 4; ++thread) {
        // Without launch::async the lambda could be deferred and run inside get(), on this thread.
        lookups.push_back(std::async(std::launch::async, [] { return &OCR::tesseract(); }));
    }
    for (auto& lookup : lookups) EXPECT_EQ(lookup.get(), &OCR::tesseract());
    // This machine has Debian's engine; the search must find the same file.
    ASSERT_TRUE(OCR::tesseract().has_value());
    // The search is run afresh over the same places, so the stored answer is checked against the
    // current first match.
    EXPECT_EQ(OCR::tesseract(),
              OCR::firstExecutable(std::vector<std::string>(OCR::enginePlaces.begin(), OCR::enginePlaces.end())));
}

TEST(OcrLookup, LanguageDataBesideTheProgram) {
    // The test binary lives in bin/ like the program, so the real lookup finds
    // the build tree's share/zelko/tessdata link.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // For a binary at /x/bin/test, the two parent_path() steps give /x, and the expected folder is
    // /x/share/zelko.
    EXPECT_EQ(OCR::resourceDirectory(), (program.parent_path().parent_path() / "share" / "zelko").string());
    EXPECT_EQ(OCR::tessdata(), *OCR::resourceDirectory() + "/tessdata");
    // exists() follows links, so a link whose target is gone fails here although the path itself
    // is right.
    EXPECT_TRUE(fs::exists(OCR::tessdata() + "/heb.traineddata"));
    EXPECT_TRUE(OCR::available());
}

// An existing entry named tessdata in the given folder wins; otherwise the answer is the working
// directory's tessdata path.
TEST(OcrLookup, LanguageDataFallsBackToTheWorkingDirectory) {
    test::ScratchHome scratch(false);
    const fs::path withData = scratch.path() / "with";
    const fs::path withFile = scratch.path() / "file";
    const fs::path withBrokenLink = scratch.path() / "broken";
    const fs::path without = scratch.path() / "without";
    fs::create_directories(withData / "tessdata");
    writeFile(withFile / "tessdata", "any kind of entry counts");
    fs::create_directories(withBrokenLink);
    // The target is never created. The link is there as an entry but leads nowhere, and that has
    // to count as absent.
    fs::create_symlink(scratch.path() / "nowhere", withBrokenLink / "tessdata");
    fs::create_directories(without);
    const std::string working = fs::current_path().string() + "/tessdata";

    EXPECT_EQ(OCR::tessdataIn(withData.string()), (withData / "tessdata").string());
    EXPECT_EQ(OCR::tessdataIn(withFile.string()), (withFile / "tessdata").string());
    EXPECT_EQ(OCR::tessdataIn(withBrokenLink.string()), working);
    EXPECT_EQ(OCR::tessdataIn(without.string()), working);
    // No resource directory at all takes the same fallback as a directory without the data.
    EXPECT_EQ(OCR::tessdataIn(std::nullopt), working);
}

TEST(OcrLookup, AvailableNeedsTheEngineAndHebrewData) {
    test::ScratchHome scratch(false);
    const fs::path hebrew = scratch.path() / "hebrew";
    const fs::path english = scratch.path() / "english";
    // Empty files are enough, because availability depends on the file being present and not on
    // its content.
    writeFile(hebrew / "heb.traineddata", "");
    writeFile(english / "eng.traineddata", "");
    EXPECT_TRUE(OCR::available("/usr/bin/tesseract", hebrew));
    EXPECT_FALSE(OCR::available(std::nullopt, hebrew));
    // English data alone does not do, even though the engine is run with both languages.
    EXPECT_FALSE(OCR::available("/usr/bin/tesseract", english));
}

class OcrRecognition : public testing::Test {
protected:
    std::string read(const VImage& image, double pixelsPerPoint) {
        image.write_to_file(snap.c_str());
        return OCR::read(snap, pixelsPerPoint);
    }

    // With OV_KEEP set the prepared image stays on disk, and the checks that it is gone would fail
    // on a machine that exports it.
    test::ScopedEnvironment keep{"OV_KEEP", std::nullopt};
    test::ScratchHome scratch{false};
    // Must stay declared after scratch: members are initialised in declaration order, and this one
    // uses the folder's path.
    fs::path snap = scratch.path() / "snap-2.png";
};

TEST_F(OcrRecognition, ReadsHebrewSnaps) {
    const std::string lines = "שלום עולם\nבוקר טוב לכולם";
    const struct {
        const char* name;
        VImage image;
        // The dense case doubles the card's sizes, 20 to 40 and 24 to 48, together with this
        // ratio, so it shows the same card on a screen with twice the pixels.
        double pixelsPerPoint;
        // Each word must occur somewhere in the result; the rest of the text is not compared. The
        // three bubble words come from three different messages.
        std::vector<std::string> words;
    } cases[] = {
        {"black on white", test::textCard(lines, 20, {0, 0, 0}, {255, 255, 255}, 24), 1.0, {"שלום", "בוקר", "לכולם"}},
        {"light on dark", test::textCard(lines, 20, {225, 225, 225}, {32, 33, 36}, 24), 1.0, {"שלום", "בוקר", "לכולם"}},
        {"dense screen", test::textCard(lines, 40, {40, 40, 40}, {250, 250, 250}, 48), 2.0, {"שלום", "בוקר"}},
        {"chat bubbles",
         test::chatSnap({"שלום, מה שלומך?", "בוקר טוב לכולם", "נתראה מחר בערב"}, 20),
         1.0,
         {"שלום", "בוקר", "מחר"}},
    };
    for (const auto& [name, image, pixelsPerPoint, words] : cases) {
        SCOPED_TRACE(name);
        const std::string text = read(image, pixelsPerPoint);
        for (const auto& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " not in: " << text;
        // The cases share one snap path, so a leftover prepared image would also carry over into
        // the next case.
        EXPECT_FALSE(fs::exists(OCR::preparedPath(snap)));
    }
}

// The grey runs from 120 at the left to 120 + 0.3 * 399 = 239.7 at the right, so nothing clips at
// 255. A fixed threshold of 128 would blacken the 27 leftmost columns.
TEST_F(OcrRecognition, ASnapWithoutTextReadsAsNothing) {
    // A soft gradient: nothing in it is darker than its surroundings.
    const VImage gradient = VImage::xyz(400, 160).extract_band(0).linear(0.3, 120.0).cast(VIPS_FORMAT_UCHAR);
    EXPECT_EQ(read(gradient, 1.0), "");
    EXPECT_FALSE(fs::exists(OCR::preparedPath(snap)));
}

TEST_F(OcrRecognition, OneOpenMpThreadReadsTheSameText) {
    test::textCard("שלום עולם\nבוקר טוב לכולם", 20, {0, 0, 0}, {255, 255, 255}, 24).write_to_file(snap.c_str());
    const std::string prepared = OCR::preparedPath(snap);
    // Prepared once and outside OCR::read, so both runs below get the very same image and only the
    // environment differs.
    OCR::binarize(snap, prepared, 2);
    const std::vector<std::string> arguments = {prepared, "-",       "--tessdata-dir", OCR::tessdata(),
                                                "-l",     "heb+eng", "--psm",          "6"};
    // Declared outside the block, because the text is still needed after the scoped variable has
    // been restored.
    std::string limited;
    {
        const test::ScopedEnvironment one("OMP_THREAD_LIMIT", std::nullopt);  // the runner's own limit of 1
        limited = OCR::run(*OCR::tesseract(), arguments);
    }
    // A limit far above the core count is the same as none at all.
    const test::ScopedEnvironment unlimited("OMP_THREAD_LIMIT", "64");
    EXPECT_EQ(OCR::run(*OCR::tesseract(), arguments), limited);
    // Two empty results would also be equal, so the text must be shown to hold a word.
    EXPECT_NE(limited.find("שלום"), std::string::npos) << limited;
}

}  // namespace
}  // namespace zelko
