// Finding the engine, running it, and reading snaps with it. The runner's
// logic is driven by a stand-in script that records how it was called; the
// recognition itself by the real Tesseract with its Hebrew data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "support/OcrImages.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Drives OCR::run, which starts a program and captures its output, and OCR::readWith, which
// prepares a snap, runs an engine on it and tidies the text. Both get small shell scripts, so what
// reaches the program can be checked exactly without real recognition. The OcrRunner fixture ties
// script and checks together through files in one scratch folder: a test writes the answers to
// "first" and "second", the script logs its calls to "runs", and runs() parses that log for
// comparison with expectedRun(). The log is appended to, so a test with several cases must delete
// it between them.
void makeExecutable(const fs::path& path) {
    // Replaces the whole mode, giving 0744: only the owner may execute, which is enough because
    // the tests start the scripts they wrote themselves.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A stand-in engine: it appends its arguments (one a line), whether the
// prepared image existed and its OMP_THREAD_LIMIT to "runs", then prints the
// file "first" for page segmentation 6 and "second" otherwise.
class OcrRunner : public testing::Test {
protected:
    OcrRunner() {
        // The page segmentation mode is the eighth argument, after the image, "-", and the pairs
        // for data folder, language and the --psm flag, so moving an argument in the runner breaks
        // the choice of answer. The noise and the exit status 3 are deliberate: neither may reach
        // the text or turn the reading into an error.
        writeFile(engine, R"(#!/bin/sh
folder=$(dirname "$0")
for argument in "$@"; do printf '%s\n' "$argument" >> "$folder/runs"; done
if [ -f "$1" ]; then echo "image present" >> "$folder/runs"; fi
echo "limit ${OMP_THREAD_LIMIT-unset}" >> "$folder/runs"
echo "--" >> "$folder/runs"
echo "noise on standard error" >&2
if [ "$8" = "6" ]; then cat "$folder/first"; else cat "$folder/second"; fi
exit 3
)");
        makeExecutable(engine);
        test::writeGray(snap, {60, 40, std::vector<uint8_t>(2400, 240)});
    }

    // Each run's recorded lines.
    std::vector<std::vector<std::string>> runs() const {
        // Starts with one open run. Each "--" closes a run and opens the next, so two runs leave
        // three entries, the last one empty; it is dropped at the end.
        std::vector<std::vector<std::string>> result(1);
        for (const auto& line : test::lines(readFile(scratch.path() / "runs"))) {
            if (line == "--") {
                result.emplace_back();
            } else {
                result.back().push_back(line);
            }
        }
        result.pop_back();
        return result;
    }

    // The engine must be given the prepared image, not the snap, and "-" makes Tesseract print its
    // text. The last two entries are what the script adds after the arguments: the image still
    // exists while the engine runs, and the thread limit is 1.
    std::vector<std::string> expectedRun(const std::string& mode) const {
        return {OCR::preparedPath(snap), "-",      "--tessdata-dir", OCR::tessdata(), "-l", "heb+eng", "--psm", mode,
                "image present",         "limit 1"};
    }

    // Both variables are cleared so that a value from the developer's shell can't keep the
    // prepared image or change the recorded limit.
    test::ScopedEnvironment keep{"OV_KEEP", std::nullopt};
    test::ScopedEnvironment limit{"OMP_THREAD_LIMIT", std::nullopt};
    // Must be declared before engine and snap, whose initialisers use its path.
    test::ScratchHome scratch{false};
    fs::path engine = scratch.path() / "engine";
    fs::path snap = scratch.path() / "snap-1.png";
};

// Visibility is judged on the raw output, before tidying: "| 1 |" tidies to nothing, yet it stops
// the second run. A line separator and a no-break space count as blank.
TEST_F(OcrRunner, SecondRunOnlyWhenTheFirstPrintsNothingVisible) {
    const struct {
        const char* name;
        std::string first;
        std::string second;
        std::vector<std::string> modes;
        std::string text;
    } cases[] = {
        {"text at once", "\u200Fשלום עולם\u200F\n12:30\n", "unused", {"6"}, "שלום עולם"},
        {"visible debris counts as output", "| 1 |\n", "בוקר טוב", {"6"}, ""},
        {"nothing", "", "בוקר טוב\n", {"6", "11"}, "בוקר טוב"},
        {"blanks and line breaks", " \n\t\u2028\u00A0\n", "| בוקר טוב |", {"6", "11"}, "בוקר טוב"},
        {"nothing either time", "\n", " ", {"6", "11"}, ""},
    };
    for (const auto& [name, first, second, modes, text] : cases) {
        SCOPED_TRACE(name);
        fs::remove(scratch.path() / "runs");
        writeFile(scratch.path() / "first", first);
        writeFile(scratch.path() / "second", second);

        EXPECT_EQ(OCR::readWith(engine.string(), snap, 2.0), text);
        const auto recorded = runs();
        // Stops here on a mismatch, since the loop below indexes recorded by the expected runs.
        ASSERT_EQ(recorded.size(), modes.size());
        for (size_t run = 0; run < modes.size(); ++run) EXPECT_EQ(recorded[run], expectedRun(modes[run]));
        EXPECT_FALSE(fs::exists(OCR::preparedPath(snap))) << "the prepared image is removed";
        EXPECT_TRUE(fs::exists(snap)) << "the snap itself stays";
    }
}

TEST_F(OcrRunner, OvKeepKeepsThePreparedImageAtTheRightScale) {
    // Two letters are enough to survive the tidying, and being visible they prevent a second run,
    // for which this test writes no answer.
    writeFile(scratch.path() / "first", "ab");
    const struct {
        const char* keep;
        double pixelsPerPoint;
        int scale;
    } cases[] = {{"", 1.0, 2}, {"1", 1.49, 2}, {"", 1.5, 1}, {"yes", 2.0, 1}, {"", std::nan(""), 1}};
    for (const auto& [keepValue, pixelsPerPoint, scale] : cases) {
        SCOPED_TRACE(testing::Message() << "at " << pixelsPerPoint << " pixels per point");
        const test::ScopedEnvironment keeping("OV_KEEP", keepValue);
        // Removes the image the previous case kept, so the header below can only come from this
        // run.
        fs::remove(OCR::preparedPath(snap));
        EXPECT_EQ(OCR::readWith(engine.string(), snap, pixelsPerPoint), "ab");
        const auto header = test::pngHeader(OCR::preparedPath(snap));
        // At 1.49 pixels per point the 60 by 40 snap becomes 120 by 80; from 1.5 up it keeps its
        // size.
        EXPECT_EQ(header.width, 60 * scale);
        EXPECT_EQ(header.height, 40 * scale);
    }
}

TEST_F(OcrRunner, TheMissingEngineIsReportedBeforeAnythingElse) {
    // If the snap were opened first, the message would be about the snap instead.
    fs::remove(snap);  // not even a snap: the engine is looked at first
    try {
        OCR::readWith(std::nullopt, snap, 1.0);
        ADD_FAILURE() << "no error";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Tesseract is missing. Run: sudo apt install tesseract-ocr tesseract-ocr-heb");
    }
    EXPECT_FALSE(fs::exists(OCR::preparedPath(snap)));
}

TEST_F(OcrRunner, PreparationErrorsPassThroughWithoutRunningTheEngine) {
    writeFile(snap, "not an image");
    try {
        OCR::readWith(engine.string(), snap, 1.0);
        ADD_FAILURE() << "no error";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Could not open the snap");
    }
    // The script creates "runs" on every start, so its absence proves the engine was never
    // started.
    EXPECT_FALSE(fs::exists(scratch.path() / "runs"));
}

TEST_F(OcrRunner, AnEngineThatCannotStartIsASystemErrorAndStillCleansUp) {
    const fs::path notExecutable = scratch.path() / "plain";
    writeFile(notExecutable, "#!/bin/sh\necho hello\n");
    for (const fs::path& program : {scratch.path() / "nothing-here", notExecutable}) {
        SCOPED_TRACE(program.string());
        try {
            OCR::readWith(program.string(), snap, 1.0);
            ADD_FAILURE() << "no error";
        } catch (const Fail& fail) {
            // A Fail here would mean the start error had been reworded for the user; it must
            // arrive as the system's own.
            ADD_FAILURE() << "a Fail: " << fail.what();
        } catch (const std::system_error&) {
        }
        EXPECT_FALSE(fs::exists(OCR::preparedPath(snap)));
    }
}

TEST(OcrRun, PassesArgumentsVerbatimAndCapturesOnlyStandardOutput) {
    test::ScratchHome scratch(false);
    const fs::path program = scratch.path() / "echo-arguments";
    writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho oops >&2\nexit 7\n");
    makeExecutable(program);
    // An empty argument still arrives as "[]", and "$HOME" and "*" stay unexpanded, so no shell
    // comes between the runner and the program. Exit status 7 doesn't discard the output.
    EXPECT_EQ(OCR::run(program, {"a b", "", "$HOME", "*", "שלום"}), "[a b][][$HOME][*][שלום]");
}

TEST(OcrRun, DecodesInvalidBytesAsReplacementCharacters) {
    test::ScratchHome scratch(false);
    const fs::path program = scratch.path() / "bad-bytes";
    // Octal 377 is 0xFF, which never occurs in UTF-8. Octal 327 is 0xD7, the first half of a
    // Hebrew letter, cut off by the end of the output. Each becomes one U+FFFD.
    writeFile(program, "#!/bin/sh\nprintf 'ab\\377cd\\327'\n");
    makeExecutable(program);
    EXPECT_EQ(OCR::run(program, {}), "ab\uFFFDcd\uFFFD");
}

TEST(OcrRun, ReadsLargeOutputToTheEnd) {
    test::ScratchHome scratch(false);
    const fs::path program = scratch.path() / "chatty";
    // Three million bytes overfill a pipe, so the program can finish only if the runner reads
    // while it runs; waiting for the exit first would hang.
    writeFile(program, "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\0' 'a'\n");
    makeExecutable(program);
    EXPECT_EQ(OCR::run(program, {}), std::string(3000000, 'a'));
}

TEST(OcrRun, HoldsOpenMpToOneThreadUnlessTheUserChose) {
    test::ScratchHome scratch(false);
    const fs::path program = scratch.path() / "limit";
    // The "-unset" form prints "unset" only if the variable is absent, which tells a missing limit
    // from an empty one. The probe shows that the rest of the environment is passed on.
    writeFile(program, "#!/bin/sh\nprintf '%s %s' \"${OMP_THREAD_LIMIT-unset}\" \"$ZELKO_PROBE\"\n");
    makeExecutable(program);
    const test::ScopedEnvironment probe("ZELKO_PROBE", "inherited");
    {
        const test::ScopedEnvironment limit("OMP_THREAD_LIMIT", std::nullopt);
        EXPECT_EQ(OCR::run(program, {}), "1 inherited");
    }
    const test::ScopedEnvironment limit("OMP_THREAD_LIMIT", "3");
    EXPECT_EQ(OCR::run(program, {}), "3 inherited");
}

TEST(OcrRun, StartFailuresAreSystemErrors) {
    test::ScratchHome scratch(false);
    const fs::path plain = scratch.path() / "plain";
    // The script is valid but was never made executable, so only its permissions can stop it.
    writeFile(plain, "#!/bin/sh\n");
    const struct {
        fs::path program;
        std::errc error;
    } cases[] = {{scratch.path() / "missing", std::errc::no_such_file_or_directory},
                 {plain, std::errc::permission_denied}};
    for (const auto& [program, error] : cases) {
        SCOPED_TRACE(program.string());
        try {
            OCR::run(program, {});
            ADD_FAILURE() << "no error";
        } catch (const Fail& fail) {
            ADD_FAILURE() << "a Fail: " << fail.what();
        } catch (const std::system_error& caught) {
            EXPECT_EQ(caught.code(), error);
        }
    }
}

TEST(OcrPaths, PreparedImageAndScale) {
    EXPECT_EQ(OCR::preparedPath("/tmp/snap-1.png"), "/tmp/snap-1.bw.png");
    EXPECT_EQ(OCR::preparedPath("/tmp/snap.jpeg"), "/tmp/snap.bw.png");
    // A dot in a folder's name is not an extension: the suffix is appended to the file name.
    EXPECT_EQ(OCR::preparedPath("/tmp/folder.d/snap"), "/tmp/folder.d/snap.bw.png");

    // Only values below 1.5 are doubled. NaN compares false with everything and so stays at 1,
    // while negative infinity is doubled.
    const std::pair<double, int> scales[] = {{0.0, 2}, {1.0, 2},          {1.4999, 2},   {1.5, 1},      {2.0, 1},
                                             {3.0, 1}, {std::nan(""), 1}, {INFINITY, 1}, {-INFINITY, 2}};
    for (const auto& [pixelsPerPoint, scale] : scales) {
        EXPECT_EQ(OCR::upscaleFor(pixelsPerPoint), scale) << pixelsPerPoint;
    }
}

}  // namespace
}  // namespace zelko
