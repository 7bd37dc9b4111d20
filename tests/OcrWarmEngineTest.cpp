// The warm engine: its text against the stock command's on every OCR
// fixture (but for the words the stock command reads in the wrong script),
// cold and warm, with the real Tesseract and its Hebrew data; and
// what becomes of a snap and of the engine when the engine process fails,
// with stand-in engines that fail once and then run the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <unicode/unistr.h>

#include "support/OcrImages.h"
#include "base/Process.h"
#include "ocr/OCR.h"
#include "ocr/WarmEngine.h"
#include "support/ErrorRate.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::processEnded;
using OCR::WarmEngine;
using test::writeFile;
using vips::VImage;

std::string engineProgram() {
    const auto program = WarmEngine::installedProgram();
    return program ? *program : std::string();
}

WarmEngine::Settings settings(std::string program, std::chrono::milliseconds idle = 30s,
                              std::chrono::milliseconds limit = 60s) {
    WarmEngine::Settings result{std::move(program)};
    result.idleTime = idle;
    result.timeLimit = limit;
    return result;
}

// What the stock command prints for an image, run as the one-shot runner
// runs it.
std::string stock(const fs::path& image, int pageMode, const std::string& tessdata = OCR::tessdata()) {
    return OCR::run(*OCR::tesseract(),
                    {image, "-", "--tessdata-dir", tessdata, "-l", "heb+eng", "--psm", std::to_string(pageMode)});
}

// The snaps of the recognition tests and a few more, each prepared the way
// OCR::read prepares it.
std::vector<std::pair<std::string, fs::path>> preparedFixtures(const fs::path& folder) {
    const std::string lines = "שלום עולם\nבוקר טוב לכולם";
    const struct {
        const char* name;
        VImage image;
        int upscale;
    } snaps[] = {
        {"black on white", test::textCard(lines, 20, {0, 0, 0}, {255, 255, 255}, 24), 2},
        {"light on dark", test::textCard(lines, 20, {225, 225, 225}, {32, 33, 36}, 24), 2},
        {"dense screen", test::textCard(lines, 40, {40, 40, 40}, {250, 250, 250}, 48), 1},
        {"chat bubbles", test::chatSnap({"שלום, מה שלומך?", "בוקר טוב לכולם", "נתראה מחר בערב"}, 20), 2},
        {"Hebrew with English and digits",
         test::textCard("הפגישה עם Dana ב-10:30\nשלחתי את report.pdf אתמול", 20, {0, 0, 0}, {255, 255, 255}, 24), 2},
        {"no text", VImage::xyz(400, 160).extract_band(0).linear(0.3, 120.0).cast(VIPS_FORMAT_UCHAR), 2},
    };
    std::vector<std::pair<std::string, fs::path>> fixtures;
    int number = 0;
    for (const auto& [name, image, upscale] : snaps) {
        const fs::path snap = folder / ("fixture-" + std::to_string(++number) + ".png");
        image.write_to_file(snap.c_str());
        const fs::path prepared = OCR::preparedPath(snap);
        OCR::binarize(snap, prepared, upscale);
        fixtures.emplace_back(name, prepared);
    }
    return fixtures;
}

class OcrWarmEngine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(engineProgram().empty()) << "zelko-ocr is built into libexec/zelko beside bin/";
        ASSERT_TRUE(OCR::tesseract().has_value());
    }

    test::ScratchHome scratch;
    fs::path log = scratch.enableLog();
};

// What the engine should answer for a fixture: the stock command's own text
// where it reads every word in its script, and where it does not (it reads
// the short "עם" beside an English name as "DY"), the words as drawn, with
// blanks and direction marks not compared.
std::string expectedAnswer(const std::string& name, const std::string& stockText) {
    if (name != "Hebrew with English and digits") return stockText;
    return "הפגישה עם Dana ב-10:30 שלחתי את report.pdf אתמול";
}

std::string compared(const std::string& name, const std::string& text) {
    if (name != "Hebrew with English and digits") return text;
    const std::u32string plain = test::comparable(text);
    std::string result;
    for (const char32_t c : plain) {
        const icu::UnicodeString one(static_cast<UChar32>(c));
        one.toUTF8String(result);
    }
    return result;
}

TEST_F(OcrWarmEngine, ReadsEveryFixtureAsTheStockCommandInTheWordsOwnScriptsColdAndWarm) {
    const auto fixtures = preparedFixtures(scratch.path());
    std::map<std::pair<std::string, int>, std::string> expected;
    for (const auto& [name, image] : fixtures) {
        for (const int mode : {6, 11}) expected[{name, mode}] = expectedAnswer(name, stock(image, mode));
    }
    const std::string& sample = expected[std::pair<std::string, int>("black on white", 6)];
    ASSERT_NE(sample.find("שלום"), std::string::npos) << "the fixtures hold text";

    // Cold: the first request of a fresh engine, which loads while it waits.
    for (const auto& [name, image] : fixtures) {
        for (const int mode : {6, 11}) {
            SCOPED_TRACE(testing::Message() << name << ", cold, page mode " << mode);
            WarmEngine engine(settings(engineProgram()));
            EXPECT_EQ(compared(name, engine.recognise(image, OCR::tessdata(), mode)), (expected[{name, mode}]));
        }
    }

    // Warm: one engine, warmed ahead, reads every fixture in both modes, then
    // again in the opposite order, so that no page can lean on the one before.
    WarmEngine engine(settings(engineProgram()));
    engine.warm(OCR::tessdata());
    for (const bool backwards : {false, true}) {
        for (size_t index = 0; index < fixtures.size(); ++index) {
            const auto& [name, image] = fixtures[backwards ? fixtures.size() - 1 - index : index];
            for (const int mode : {6, 11}) {
                SCOPED_TRACE(testing::Message() << name << ", warm, page mode " << mode);
                EXPECT_EQ(compared(name, engine.recognise(image, OCR::tessdata(), mode)), (expected[{name, mode}]));
            }
        }
    }
    EXPECT_EQ(engine.starts(), 1u);
    EXPECT_TRUE(scratch.logLines().empty()) << "nothing failed";
}

TEST_F(OcrWarmEngine, ReadsSnapsLikeTheOneShotRunner) {
    test::ScopedEnvironment keep("OV_KEEP", std::nullopt);
    WarmEngine engine(settings(engineProgram()));
    const struct {
        const char* name;
        VImage image;
        double pixelsPerPoint;
    } cases[] = {
        {"at one pixel per point", test::textCard("שלום עולם\nבוקר טוב", 20, {0, 0, 0}, {255, 255, 255}, 24), 1.0},
        {"at two pixels per point", test::textCard("שלום עולם", 40, {30, 30, 30}, {250, 250, 250}, 48), 2.0},
        {"with nothing to read", VImage::black(300, 120).new_from_image(230.0).cast(VIPS_FORMAT_UCHAR), 1.0},
    };
    const fs::path snap = scratch.path() / "snap.png";
    for (const auto& [name, image, pixelsPerPoint] : cases) {
        SCOPED_TRACE(name);
        image.write_to_file(snap.c_str());
        const std::string oneShot = OCR::readWith(OCR::tesseract(), snap, pixelsPerPoint);
        EXPECT_EQ(OCR::readWith(engine, snap, pixelsPerPoint), oneShot);
        EXPECT_FALSE(fs::exists(OCR::preparedPath(snap)));
    }
    {
        const test::ScopedEnvironment keeping("OV_KEEP", "");
        OCR::readWith(engine, snap, 1.0);
        EXPECT_TRUE(fs::exists(OCR::preparedPath(snap))) << "OV_KEEP keeps the prepared image";
    }
    EXPECT_EQ(engine.starts(), 1u);
}

TEST_F(OcrWarmEngine, TwentySnapsInQuickSuccessionShareOneEngine) {
    test::ScopedEnvironment keep("OV_KEEP", std::nullopt);
    WarmEngine engine(settings(engineProgram()));
    for (int press = 0; press < 20; ++press) engine.warm(OCR::tessdata());

    const VImage card = test::textCard("בוקר טוב לכולם", 20, {0, 0, 0}, {255, 255, 255}, 24);
    std::vector<fs::path> snaps;
    for (int snap = 0; snap < 20; ++snap) {
        snaps.push_back(scratch.path() / ("snap-" + std::to_string(snap) + ".png"));
        card.write_to_file(snaps.back().c_str());
    }
    const std::string expected = OCR::readWith(OCR::tesseract(), snaps.front(), 1.0);
    ASSERT_NE(expected.find("בוקר"), std::string::npos) << expected;

    std::vector<std::future<std::string>> readings;
    for (const auto& snap : snaps) {
        readings.push_back(std::async(std::launch::async, [&engine, snap] { return OCR::readWith(engine, snap, 1.0); }));
    }
    for (auto& reading : readings) EXPECT_EQ(reading.get(), expected);
    EXPECT_EQ(engine.starts(), 1u) << "one engine, however many snaps";
}

TEST_F(OcrWarmEngine, AnImageTheEngineCannotReadFailsThatRequestOnly) {
    const auto fixtures = preparedFixtures(scratch.path());
    const fs::path garbage = scratch.path() / "garbage.bw.png";
    writeFile(garbage, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\xff'));
    const fs::path missing = scratch.path() / "missing.bw.png";

    WarmEngine engine(settings(engineProgram()));
    for (const fs::path& image : {garbage, missing}) {
        SCOPED_TRACE(image.filename().string());
        EXPECT_EQ(stock(image, 6), "");
        EXPECT_EQ(engine.recognise(image, OCR::tessdata(), 6), "");
    }
    const pid_t first = *engine.process();
    EXPECT_EQ(engine.recognise(fixtures[0].second, OCR::tessdata(), 6), stock(fixtures[0].second, 6));
    EXPECT_EQ(engine.process(), first) << "the engine itself is fine and stays";
    EXPECT_EQ(scratch.logLines(), std::vector<std::string>(2, "ocr engine failed: could not read the image"));
}

TEST_F(OcrWarmEngine, MissingOrDamagedLanguageDataReadsAsTheStockCommandDoes) {
    const auto fixtures = preparedFixtures(scratch.path());
    const fs::path damaged = scratch.path() / "damaged";
    writeFile(damaged / "heb.traineddata", std::string(4096, 'x'));
    writeFile(damaged / "eng.traineddata", std::string(4096, 'x'));
    const fs::path& image = fixtures[0].second;

    WarmEngine engine(settings(engineProgram()));
    for (const fs::path& folder : {scratch.path() / "no-such-folder", damaged}) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(stock(image, 6, folder), "");
        EXPECT_EQ(engine.recognise(image, folder, 6), "");
    }
    for (const auto& line : scratch.logLines()) {
        EXPECT_TRUE(line.starts_with("ocr engine failed: could not load its language data after ")) << line;
    }
    EXPECT_EQ(scratch.logLines().size(), 2u);
    // With the real data back, the next snap reads.
    EXPECT_EQ(engine.recognise(image, OCR::tessdata(), 6), stock(image, 6));
}

// Stand-in engines that fail in one way on their first start and run the real
// engine on every later one, so that the replacement can be checked too.
TEST_F(OcrWarmEngine, AFailedEngineIsReplacedAndTheSnapReadsAsAFailedRun) {
    const auto fixtures = preparedFixtures(scratch.path());
    const fs::path& image = fixtures[0].second;
    const std::string expected = stock(image, 6);
    const fs::path reached = scratch.path() / "reached";
    const struct {
        const char* name;
        const char* firstStart;  // shell commands run after the request's first line
        bool killedByTheTest;
        std::chrono::milliseconds limit;
        const char* logged;
    } cases[] = {
        {"crashes", "kill -SEGV $$", false, 60s, "ocr engine failed: ended by signal 11 after "},
        {"exits without answering", "exit 0", false, 60s, "ocr engine failed: exited with status 0 after "},
        {"answers in another form", "printf 'nonsense\\n'; exec sleep 600", false, 60s,
         "ocr engine failed: answered in a form we do not read after "},
        {"hangs past its time limit", "exec sleep 600", false, 5s, "ocr engine failed: no answer within 5.00s after "},
        {"is killed mid-snap", "exec sleep 600", true, 60s, "ocr engine failed: ended by signal 9 after "},
    };
    for (const auto& [name, firstStart, killedByTheTest, limit, logged] : cases) {
        SCOPED_TRACE(name);
        fs::remove(reached);
        fs::remove(scratch.logPath());
        const fs::path standIn = scratch.path() / "stand-in";
        // The first start records its process id once it has the request.
        writeFile(standIn, "#!/bin/sh\nif [ ! -e '" + reached.string() + "' ]; then\n  read request\n  echo $$ > '" +
                               reached.string() + ".new'\n  mv '" + reached.string() + ".new' '" + reached.string() +
                               "'\n  " + firstStart + "\nfi\nexec '" + engineProgram() + "' \"$@\"\n");
        fs::permissions(standIn, fs::perms::owner_all);

        WarmEngine engine(settings(standIn, 30s, limit));
        auto reading = std::async(std::launch::async, [&] { return engine.recognise(image, OCR::tessdata(), 6); });
        ASSERT_TRUE(eventually([&] { return fs::exists(reached); }));
        const auto failing = static_cast<pid_t>(std::stol(test::readFile(reached)));
        if (killedByTheTest) ::kill(failing, SIGKILL);
        EXPECT_EQ(reading.get(), "") << "the snap reads as a failed stock run";
        EXPECT_TRUE(processEnded(failing));

        // The failed engine was replaced; the next request reads.
        EXPECT_EQ(engine.recognise(image, OCR::tessdata(), 6), expected);
        EXPECT_EQ(engine.starts(), 2u);
        EXPECT_NE(engine.process(), failing);
        const auto lines = scratch.logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(logged)) << lines[0];
    }
}

TEST_F(OcrWarmEngine, AnEngineThatDiedWhileIdleIsReplacedBeforeTheNextSnap) {
    const auto fixtures = preparedFixtures(scratch.path());
    WarmEngine engine(settings(engineProgram()));
    engine.warm(OCR::tessdata());
    ASSERT_TRUE(eventually([&] { return engine.process().has_value(); }));
    const pid_t first = *engine.process();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return processEnded(first); }));
    EXPECT_EQ(engine.recognise(fixtures[0].second, OCR::tessdata(), 6), stock(fixtures[0].second, 6));
    EXPECT_EQ(engine.starts(), 2u);
    EXPECT_TRUE(scratch.logLines().empty()) << "no snap failed";
}

TEST_F(OcrWarmEngine, ReleasedAfterItsIdleTimeAndOnDestruction) {
    const auto fixtures = preparedFixtures(scratch.path());
    std::optional<pid_t> released;
    {
        WarmEngine engine(settings(engineProgram(), 200ms));
        engine.warm(OCR::tessdata());
        ASSERT_TRUE(eventually([&] { return engine.process().has_value(); }));
        released = engine.process();
        ASSERT_TRUE(eventually([&] { return !engine.process().has_value(); })) << "released when idle";
        EXPECT_TRUE(eventually([&] { return processEnded(*released); }));

        // A later snap starts a new one, which goes with its owner.
        EXPECT_EQ(engine.recognise(fixtures[0].second, OCR::tessdata(), 6), stock(fixtures[0].second, 6));
        EXPECT_EQ(engine.starts(), 2u);
        released = engine.process();
        if (!released) {
            // Released already after this slow a request; start it once more.
            engine.warm(OCR::tessdata());
            ASSERT_TRUE(eventually([&] { return engine.process().has_value(); }));
            released = engine.process();
        }
    }
    EXPECT_TRUE(processEnded(*released)) << "no engine outlives its owner";
}

// The agent's side of the last test: a program that warms the shared engine,
// prints the engine's process id, then quits or waits to be killed.
TEST_F(OcrWarmEngine, TheEngineEndsWithTheAgent) {
    for (const std::string how : {"killed", "quits"}) {
        SCOPED_TRACE(how);
        Child agent = start({.program = ZELKO_ENGINE_HOLDER,
                             .arguments = {how == "killed" ? "wait" : "quit"},
                             .output = Stream::captured()});

        std::string line;
        char byte = 0;
        while (::read(agent.output(), &byte, 1) == 1 && byte != '\n') line.push_back(byte);
        ASSERT_FALSE(line.empty()) << "the agent printed its engine";
        const pid_t engine = static_cast<pid_t>(std::stol(line));
        EXPECT_FALSE(processEnded(engine));

        if (how == "killed") ::kill(agent.id(), SIGKILL);
        const int status = agent.wait();
        EXPECT_TRUE(how == "killed" ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(eventually([&] { return processEnded(engine); })) << "the engine ended with the agent";
    }
}

}  // namespace
}  // namespace zelko
