// The --preview mode from the outside: the program itself, run with no
// display, reading through a stand-in translation server on the loopback.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>

#include <regex>

#include "support/Support.h"
#include "support/FakeHttpServer.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;

// Sent back whatever the request was. The second message is marked as the user's own although its
// sender is Dana, so the output has to show "me" in place of the name.
const char* const answer = R"({"ok":true,"reading":{"kind":"chat","items":[
    {"sender":"Dana","phone":"","time":"10:41","mine":false,"original":"שלום","english":"Hello"},
    {"sender":"Dana","phone":"","time":"10:42","mine":true,"original":"מה נשמע","english":"How are you"}]}})";

struct Outcome {
    // Stays at -1 when the program times out or crashes, which no test here accepts as an exit
    // code.
    int status = -1;
    std::string printed;
    // Kept for the failure messages: a sanitizer's report lands here.
    std::string errors;
};

class PreviewMode : public ::testing::Test {
protected:
    test::ScratchHome home;
    // Answers every request alike and counts them, so a test can also prove that no request was
    // made.
    test::FakeHttpServer server{[](const test::Received&) { return test::Reply::json(answer); }};

    void SetUp() override {
        QImage snap(300, 120, QImage::Format_RGB32);
        snap.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so painting has finished
        // before the image is saved.
        QPainter(&snap).fillRect(20, 40, 200, 30, Qt::black);
        ASSERT_TRUE(snap.save(QString::fromStdString((home.path() / "in.png").string())));
    }

    Outcome run(const QStringList& arguments) {
        QProcess zelko;
        // Starts from the real environment and then drops the display variables and any platform
        // choice, so the program has to manage without a display by itself.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("HOME", QString::fromStdString(home.path().string()));
        // Temporary files land in a folder of the test's own, where anything left behind can be
        // found.
        environment.insert("TMPDIR", QString::fromStdString((home.path() / "tmp").string()));
        environment.insert("OV_TEST_FRESH_MAC", "1");
        // Every reader that could reach out is pointed at the stand-in.
        environment.insert("ZELKO_ENDPOINT", QString::fromStdString(server.url("/api/zelko")));
        environment.insert("ZELKO_TRANSLATE_BASE_URL", QString::fromStdString(server.url()));
        environment.insert("OPENAI_BASE_URL", QString::fromStdString(server.url()));
        zelko.setProcessEnvironment(environment);
        zelko.start(ZELKO_BINARY, arguments);
        Outcome outcome;
        // On a timeout the default outcome is returned; the process object then kills the program
        // when it goes out of scope.
        if (!zelko.waitForFinished(60000)) return outcome;
        // An exit code means nothing after a crash, so only a normal exit passes it on.
        outcome.status = zelko.exitStatus() == QProcess::NormalExit ? zelko.exitCode() : -1;
        outcome.printed = zelko.readAllStandardOutput().toStdString();
        outcome.errors = zelko.readAllStandardError().toStdString();
        return outcome;
    }

    QString at(const std::string& name) const { return QString::fromStdString((home.path() / name).string()); }
};

TEST_F(PreviewMode, PrintsTheReadingAndWritesBothRenderings) {
    const Outcome plain = run({"--preview", at("in.png"), at("out.png")});
    EXPECT_EQ(plain.status, 0) << plain.errors;
    // Only the seconds vary from run to run, so the pattern leaves those digits open and fixes
    // everything else, including the two decimals.
    EXPECT_TRUE(std::regex_match(plain.printed, std::regex(R"(\d+\.\d\ds, kind chat\n  \[Dana\] 10:41 \| Hello\n)"
                                                           R"(  \[me\] 10:42 \| How are you\n)")))
        << plain.printed;
    const QImage light(at("out.png")), dark(at("out-dark.png"));
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    EXPECT_EQ(light.width(), 840);
    EXPECT_EQ(dark.size(), light.size());
    // The top left pixel shows the background, which tells the light rendering from the dark one.
    EXPECT_EQ(light.pixelColor(0, 0), QColor(245, 245, 245));
    EXPECT_EQ(dark.pixelColor(0, 0), QColor(41, 41, 41));
    // The working copy went with the reading.
    EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));

    // Anywhere on the command line, --show-original adds the originals.
    const Outcome original = run({"--show-original", "--preview", at("in.png"), at("shown.png")});
    EXPECT_EQ(original.status, 0);
    // The originals add lines, so the picture must be taller than the plain one, by an amount that
    // depends on the font.
    EXPECT_GT(QImage(at("shown.png")).height(), light.height());
    EXPECT_EQ(QImage(at("shown-dark.png")).height(), QImage(at("shown.png")).height());
}

TEST_F(PreviewMode, EachFailurePrintsItsCauseAndEndsWithOne) {
    // Has the name of a picture but not the content, so the file opens and fails only when it is
    // decoded.
    test::writeFile(home.path() / "notes.png", "plain words, no picture");
    struct Case {
        QStringList arguments;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {{"--preview", at("missing.png"), at("out.png")},
         "error: Could not open the snap: " + (home.path() / "missing.png").string() + ": No such file or directory\n"},
        {{"--preview", at("notes.png"), at("out.png")},
         "error: Could not open the snap: " + (home.path() / "notes.png").string() + ": not an image Zelko reads\n"},
        {{"--preview", at("in.png"), at("nowhere/out.png")},
         "error: the folder " + (home.path() / "nowhere").string() + " does not exist\n"},
    };
    for (const Case& row : cases) {
        const Outcome failed = run(row.arguments);
        // Causes are printed on standard output, where the reading would have been, and the exit
        // code is 1. No rendering and no working copy may remain.
        EXPECT_EQ(failed.status, 1) << row.printed;
        EXPECT_EQ(failed.printed, row.printed);
        EXPECT_FALSE(fs::exists(home.path() / "out.png"));
        EXPECT_FALSE(fs::exists(home.path() / "out-dark.png"));
        EXPECT_TRUE(fs::is_empty(home.path() / "tmp")) << row.printed;
    }
    // The server lives as long as the test, so this covers all three runs: each failure has to be
    // found before anything is sent for translation.
    EXPECT_EQ(server.count(), 0u) << "a reader was asked although the mode had failed";
}

}  // namespace
}  // namespace zelko
