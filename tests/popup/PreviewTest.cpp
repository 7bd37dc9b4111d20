#include <gtest/gtest.h>

#include <QImage>

#include <regex>
#include <sstream>

#include "Widgets.h"
#include "base/Fail.h"
#include "popup/PopupView.h"
#include "Samples.h"
#include "support/Support.h"
#include "popup/Preview.h"
#include "shell/Wait.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using test::message;

TEST(Preview, SummaryLines) {
    // Each item prints as sender in brackets, time, bar and English. An empty sender leaves empty
    // brackets, and an empty time leaves two spaces before the bar.
    struct Case {
        const char* name;
        Reading reading;
        double seconds;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"chat: me for the user's own, even with a sender",
         {"chat", {message("Dana", "050", "10:41", false, "א", "Hello"), message("Mom", "", "10:42", true, "ב", "Fine")}},
         3.414,
         "3.41s, kind chat\n  [Dana] 10:41 | Hello\n  [me] 10:42 | Fine\n"},
        {"text: empty brackets and no time",
         {"text", {{"", "", "", false, "א", "Line one"}}},
         0.005,
         "0.01s, kind text\n  []  | Line one\n"},
        {"no items", {"chat", {}}, 12, "12.00s, kind chat\n"},
        {"an empty sender and any kind", {"menu", {message("", "", "", false, "", "")}}, 0, "0.00s, kind menu\n  []  | \n"},
    };
    // Seconds are rounded to two decimals: 3.414 prints as 3.41, and 0.005 as 0.01 because its
    // nearest double lies just above the half.
    for (const Case& row : cases) EXPECT_EQ(Preview::summary(row.reading, row.seconds), row.printed) << row.name;
}

// The replacement runs over the whole path, not just the extension, so folder names change too. It
// is case-sensitive: "out.PNG" comes back unchanged, and the light and dark paths are then the
// same.
TEST(Preview, DarkPathReplacesEveryPng) {
    struct Case {
        std::string output;
        std::string dark;
    };
    for (const Case& row : std::vector<Case>{{"out.png", "out-dark.png"},
                                             {"/tmp/shots/out.png", "/tmp/shots/out-dark.png"},
                                             {"out.img", "out.img"},
                                             {"a.png/out.png", "a-dark.png/out-dark.png"},
                                             {"x.png.png", "x-dark.png-dark.png"},
                                             {"out.PNG", "out.PNG"},
                                             {"", ""}})
        EXPECT_EQ(Preview::darkPath(row.output), row.dark) << row.output;
}

QColor corner(const fs::path& path) {
    const QImage image(QString::fromStdString(path.string()));
    // An unreadable file gives an invalid colour, since a null image has no pixel to ask for.
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

TEST(Preview, WritesLightThenDarkAt840Pixels) {
    const test::ScratchHome home;
    const fs::path output = home.path() / "out.png";
    std::ostringstream printed;
    Preview::show(test::chat(), 1.5, output.string(), false, printed);
    // The first 18 characters are the summary's first line, its line break and the first space of
    // the item's indent.
    EXPECT_EQ(printed.str().substr(0, 18), "1.50s, kind chat\n ");

    // Built from the same model and at the width of 420 to get the expected height. The files are
    // drawn at twice the size, so 420 becomes 840 and the natural height doubles too.
    PopupView view(Preview::model(test::chat(), false), 420, true);
    const QImage light(QString::fromStdString(output.string()));
    const QImage dark(QString::fromStdString((home.path() / "out-dark.png").string()));
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    for (const QImage& image : {light, dark}) {
        EXPECT_EQ(image.width(), 840);
        EXPECT_EQ(image.height(), 2 * view.naturalHeight());
    }
    // A tolerance of one per channel allows for rounding in the drawing.
    EXPECT_TRUE(test::near(light.pixelColor(0, 0), QColor(245, 245, 245), 1));
    EXPECT_TRUE(test::near(dark.pixelColor(0, 0), QColor(41, 41, 41), 1));
}

TEST(Preview, DarkOverwritesLightWithoutAPngExtension) {
    const test::ScratchHome home;
    std::ostringstream printed;
    Preview::show(test::text(), 0, (home.path() / "out.img").string(), false, printed);
    // Without ".png" in the name both renderings go to the same path. The dark one is written
    // second, so it is the one that remains.
    EXPECT_TRUE(test::near(corner(home.path() / "out.img"), QColor(41, 41, 41), 1));
    // Counts the entries of the folder to show that no separate dark file was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 2);  // out.img and tmp/
}

TEST(Preview, DarkFileMayLandInAnotherFolder) {
    const test::ScratchHome home;
    fs::create_directories(home.path() / "a.png");
    // The dark path becomes a-dark.png/out-dark.png, so this second folder has to exist before the
    // drawing starts.
    fs::create_directories(home.path() / "a-dark.png");
    std::ostringstream printed;
    Preview::show(test::text(), 0, (home.path() / "a.png" / "out.png").string(), false, printed);
    EXPECT_TRUE(test::near(corner(home.path() / "a.png" / "out.png"), QColor(245, 245, 245), 1));
    EXPECT_TRUE(test::near(corner(home.path() / "a-dark.png" / "out-dark.png"), QColor(41, 41, 41), 1));
}

TEST(Preview, ShowOriginalDrawsTheOriginalsAndTheirButtons) {
    for (const bool showOriginal : {false, true}) {
        // The model is already finished and has no resize callback, since a picture has no window
        // to fit.
        auto model = Preview::model(test::chat(), showOriginal);
        EXPECT_EQ(model->phase(), PopupModel::Phase::done);
        EXPECT_FALSE(model->onResize);
        PopupView view(model, 420, true);
        EXPECT_EQ(test::labels(&view).size(), showOriginal ? 4u : 3u);
        // The sample chat has three messages, so switching the originals on adds three texts. The
        // label count above rises by only one, from three to four.
        EXPECT_EQ(test::shown<Text>(&view, "original").size(), showOriginal ? 3u : 0u);
    }
}

TEST(Preview, UnwritableOutputFailsNamingTheFileAndTheCause) {
    std::ostringstream printed;
    try {
        Preview::show(test::text(), 0, "/nonexistent/folder/out.png", false, printed);
        // Reached only if nothing was thrown; without it the test would pass when the write error
        // is swallowed.
        ADD_FAILURE() << "an output nobody can write was taken";
    } catch (const Fail& failure) {
        EXPECT_STREQ(failure.what(), "cannot write /nonexistent/folder/out.png: No such file or directory");
    }
    // The summary is printed before the files are written, so a failed write still leaves the
    // reading on the output.
    EXPECT_EQ(printed.str(), Preview::summary(test::text(), 0));
}

// The whole mode with a reader standing in for the pipeline.
struct ModeRun {
    std::string printed;
    // Stays empty if the reader was never called, which is how a refusal before reading is told
    // from a failure during it.
    std::optional<std::string> readFrom;
    std::optional<bool> succeeded;  // as told to finish
};

ModeRun runMode(const std::string& input, const std::string& output, Preview::Reader reader) {
    ModeRun result;
    std::ostringstream printed;
    Preview::run(
        [&](const std::string& path) {
            result.readFrom = path;
            return reader(path);
        },
        input, output, false, printed, [&](bool succeeded) { result.succeeded = succeeded; });
    // The reader and the finish callback write into this function's locals, so it waits for the
    // callback, for up to ten seconds, before it collects the output.
    EXPECT_TRUE(test::processUntil([&] { return result.succeeded.has_value(); }, 10000));
    result.printed = printed.str();
    return result;
}

TEST(Preview, RunReadsTheInputThenPrintsAndDraws) {
    const test::ScratchHome home;
    // No such input file is created: the run hands the path to the reader as it is, and only the
    // reader would open it.
    const ModeRun done = runMode((home.path() / "in.png").string(), (home.path() / "out.png").string(),
                                 [](const std::string&) { return test::chat(); });
    EXPECT_EQ(done.readFrom, (home.path() / "in.png").string());
    EXPECT_EQ(done.succeeded, true);
    EXPECT_TRUE(std::regex_match(done.printed, std::regex(R"(\d+\.\d\ds, kind chat\n  \[Dana\] 10:41 \| Hello, how are you\?\n)"
                                                          R"(  \[me\] 10:42 \| Just fine, thanks\n  \[Mom\]  \| See you tomorrow at 9\n)")))
        << done.printed;
    EXPECT_TRUE(fs::exists(home.path() / "out.png"));
    EXPECT_TRUE(fs::exists(home.path() / "out-dark.png"));
}

TEST(Preview, RunPrintsTheErrorDrawsNothingAndFails) {
    const test::ScratchHome home;
    // The reader's message is printed after "error: " and nothing else is, with no summary line
    // before it.
    const ModeRun failed = runMode((home.path() / "missing.png").string(), (home.path() / "out.png").string(),
                           [](const std::string&) -> Reading { throw Fail("No text found in that box. Try a slightly bigger box."); });
    EXPECT_EQ(failed.printed, "error: No text found in that box. Try a slightly bigger box.\n");
    EXPECT_EQ(failed.succeeded, false);
    EXPECT_FALSE(fs::exists(home.path() / "out.png"));

    // A standard exception that is not a Fail must end the same way, as a printed error and a
    // false result, and not escape from the run.
    const ModeRun other = runMode((home.path() / "missing.png").string(), (home.path() / "out.png").string(),
                          [](const std::string&) -> Reading { throw std::runtime_error("connection refused"); });
    EXPECT_EQ(other.printed, "error: connection refused\n");
    EXPECT_EQ(other.succeeded, false);
}

// Reading may be slow, so a folder that cannot take the result has to be refused first. The three
// rows cover a missing folder, a parent that is a plain file, and a missing folder for the dark
// rendering only.
TEST(Preview, RunRefusesAMissingOutputFolderBeforeReading) {
    const test::ScratchHome home;
    // This folder takes the light file, but a-dark.png is left out on purpose, so the third row
    // can fail only on the dark path.
    fs::create_directories(home.path() / "a.png");
    test::writeFile(home.path() / "file", "not a folder");
    struct Case {
        fs::path output;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {home.path() / "nowhere" / "out.png", "error: the folder " + (home.path() / "nowhere").string() + " does not exist\n"},
        {home.path() / "file" / "out.png", "error: " + (home.path() / "file").string() + " is not a folder\n"},
        // The dark rendering's folder counts too.
        {home.path() / "a.png" / "out.png", "error: the folder " + (home.path() / "a-dark.png").string() +
                                                " does not exist\n"},
    };
    for (const Case& row : cases) {
        const ModeRun refused = runMode((home.path() / "in.png").string(), row.output.string(),
                                        [](const std::string&) { return test::chat(); });
        EXPECT_EQ(refused.printed, row.printed);
        EXPECT_EQ(refused.succeeded, false);
        // The reader would have succeeded, so an empty path here proves that the check came first.
        EXPECT_EQ(refused.readFrom, std::nullopt) << "read although the output could not be written";
    }
}

}  // namespace
}  // namespace zelko
