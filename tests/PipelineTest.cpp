/*
 * Exercises the chain of readers that turns a snap into a reading: the vision model when there is
 * a key, then the server, then local OCR followed by translation. The chain receives its readers
 * as callables, so a test can make a chosen step fail and record which ones ran. The table test
 * compares the result or error, the order of calls and the log lines for each row. Further tests
 * cover character counting and the delivery of a result before its snap is removed. The last one
 * uses the real readers against a loopback HTTP server.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/FakePlatform.h"
#include "support/OcrImages.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"
#include "readers/ReadingPipeline.h"

namespace zelko {
namespace {

using Pipeline::Readers;

// The two readings differ in kind, "chat" against "text", and in number of items, so a row that
// expects one cannot pass on the other.
const Reading visionReading{"chat", {{"Dana", "", "10:41", false, "שלום", "Hello"}}};
const Reading serverReading{"text", {{"", "", "", false, "סגור", "Closed"}, {"", "", "", false, "פתוח", "Open"}}};

// What a fake reader does in a row. The fakes do not act on notCalled: a reader called against
// expectation would answer normally, and the list of calls is what gives it away. Only the OCR
// fake treats empty differently from success.
enum class Outcome { notCalled, fails, succeeds, empty };

struct Row {
    std::string name;
    // Without a key the vision reader is skipped, and the skip leaves no line in the log.
    bool key;
    Outcome vision, server;
    // Matters only once the server has failed. In the rows that end earlier, "available" is
    // missing from the calls, so the value has no effect there.
    bool ocrAvailable;
    Outcome ocr, translate;
    std::optional<Reading> reading;       // or the error below
    std::string error;
    std::vector<std::string> log;         // seconds written as N.NN
    std::vector<std::string> called;      // readers called, in order
};

// Elapsed times change from run to run, so "in 0.03s" becomes "in N.NNs" before comparison. The
// pattern needs a point, two decimals and the s, which leaves counts such as "2 text items" to be
// checked exactly.
std::string maskSeconds(const std::string& line) {
    return std::regex_replace(line, std::regex(R"(\d+\.\d\ds)"), "N.NNs");
}

TEST(ReadingPipeline, EveryOutcomeOfTheReaderOrder) {
    // Thrown by the server fake and expected twice: in the log whenever the server fails, and as
    // the final error when OCR is not available. Once OCR has been tried, the later step's own
    // error is reported instead.
    const std::string serverFailure = "Couldn't reach Zelko's server (HTTP 502). Check your internet and try again.";
    const Reading freeReading{"text", {{"", "", "", false, "שלום עולם", "Hello world"}}};
    const std::vector<Row> rows = {
        {"vision wins", true, Outcome::succeeds, Outcome::notCalled, false, Outcome::notCalled, Outcome::notCalled,
         visionReading, "", {"ai gpt-test: 1 chat items in N.NNs"}, {"vision"}},
        {"vision fails, server wins", true, Outcome::fails, Outcome::succeeds, true, Outcome::notCalled,
         Outcome::notCalled, serverReading, "",
         {"ai failed, using the free reader: msg(\"OpenAI didn't answer\")", "zelko server: 2 text items in N.NNs"},
         {"vision", "server"}},
        {"no key, server wins", false, Outcome::notCalled, Outcome::succeeds, true, Outcome::notCalled,
         Outcome::notCalled, serverReading, "", {"zelko server: 2 text items in N.NNs"}, {"server"}},
        {"server fails, no OCR", true, Outcome::fails, Outcome::fails, false, Outcome::notCalled, Outcome::notCalled,
         std::nullopt, serverFailure,
         {"ai failed, using the free reader: msg(\"OpenAI didn't answer\")", "zelko server failed: " + serverFailure},
         {"vision", "server", "available"}},
        {"OCR fails", false, Outcome::notCalled, Outcome::fails, true, Outcome::fails, Outcome::notCalled,
         std::nullopt, "Could not open the snap", {"zelko server failed: " + serverFailure},
         {"server", "available", "ocr"}},
        {"OCR finds nothing", false, Outcome::notCalled, Outcome::fails, true, Outcome::empty, Outcome::notCalled,
         std::nullopt, "No text found in that box. Try a slightly bigger box.",
         {"zelko server failed: " + serverFailure}, {"server", "available", "ocr"}},
        {"translation fails", false, Outcome::notCalled, Outcome::fails, true, Outcome::succeeds, Outcome::fails,
         std::nullopt, "Couldn't reach OpenAI or Google Translate (offline?).",
         {"zelko server failed: " + serverFailure, "translate failed: msg(\"Google Translate didn't answer\")"},
         {"server", "available", "ocr", "translate"}},
        {"free reader wins", true, Outcome::fails, Outcome::fails, true, Outcome::succeeds, Outcome::succeeds,
         freeReading, "",
         {"ai failed, using the free reader: msg(\"OpenAI didn't answer\")", "zelko server failed: " + serverFailure,
          "free reader: 9 chars from iw in N.NNs"},
         {"vision", "server", "available", "ocr", "translate"}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a log of its own, because the lines are compared as a whole and those of
        // an earlier row would break the match.
        test::ScratchHome home;
        home.enableLog();
        std::vector<std::string> called;
        // Filled by position: key, vision, server, availability, OCR, translation. The key lookup
        // is the one reader that does not record its call, so it never shows in the expected
        // lists.
        const Readers readers{
            [&]() -> std::optional<std::string> {
                if (row.key) return "sk-test";
                return std::nullopt;
            },
            [&](const std::string&) -> std::pair<Reading, std::string> {
                called.push_back("vision");
                if (row.vision == Outcome::fails) throw Fail("OpenAI didn't answer");
                return {visionReading, "gpt-test"};
            },
            [&](const std::string&) -> Reading {
                called.push_back("server");
                if (row.server == Outcome::fails) throw Fail(serverFailure);
                return serverReading;
            },
            [&] {
                called.push_back("available");
                return row.ocrAvailable;
            },
            [&](const std::string&, double pixelsPerPoint) -> std::string {
                called.push_back("ocr");
                // The scale given to the pipeline must reach OCR unchanged. 1.5 is exact in
                // binary, so plain equality holds.
                EXPECT_EQ(pixelsPerPoint, 1.5);
                if (row.ocr == Outcome::fails) throw Fail("Could not open the snap");
                // An empty string is not a failure of the reader, but the pipeline turns it into
                // the "No text found" error and does not go on to translate.
                return row.ocr == Outcome::empty ? "" : "שלום עולם";
            },
            [&](const std::string& text) -> Translator::Result {
                called.push_back("translate");
                // The translator gets the OCR text as it was read. Its four letters, a space and
                // four letters are the "9 chars" in the log, although the text takes 17 bytes in
                // UTF-8.
                EXPECT_EQ(text, "שלום עולם");
                if (row.translate == Outcome::fails) throw Fail("Google Translate didn't answer");
                return {"Hello world", "iw"};
            },
        };
        try {
            const Reading reading = Pipeline::reading(readers, "snap.png", 1.5);
            // Also catches a success where an error was expected, since a reading never equals an
            // empty optional.
            EXPECT_EQ(std::optional(reading), row.reading);
        } catch (const std::exception& error) {
            // Without this check, a row that should succeed but throws would be judged on its
            // message alone.
            EXPECT_EQ(row.reading, std::nullopt) << "failed with " << error.what();
            EXPECT_EQ(localizedDescription(error), row.error);
        }
        EXPECT_EQ(called, row.called);
        std::vector<std::string> logged;
        for (const auto& line : test::lines(test::readFile(home.logPath())))
            logged.push_back(maskSeconds(test::withoutStamp(line)));
        EXPECT_EQ(logged, row.log);
    }
}

// The last case holds four code points but two characters: a thumb with its skin tone, and a flag
// made of two regional letters. Counting bytes or code points would give a different number.
TEST(ReadingPipeline, CountsUserPerceivedCharacters) {
    EXPECT_EQ(Pipeline::characterCount(""), 0u);
    EXPECT_EQ(Pipeline::characterCount("abc"), 3u);
    EXPECT_EQ(Pipeline::characterCount("שָׁלוֹם"), 4u);           // points belong to their letters
    EXPECT_EQ(Pipeline::characterCount("a\r\nb"), 3u);          // CR LF is one character
    EXPECT_EQ(Pipeline::characterCount("👍🏽🇮🇱"), 2u);
}

// The agent's reading thread: the outcome is delivered while the snap is
// still there, and the snap is gone afterwards, whether the reading worked,
// failed, or its delivery threw.
TEST(ReadingPipeline, ASnapIsDeliveredThenRemoved) {
    test::ScratchHome home;
    const std::string png = (home.path() / "orvane-snap.png").string();
    // Vision, OCR and translation are left empty because no case reaches them. The missing key
    // skips vision, and the false availability stops the chain before OCR when the server fails.
    const Readers works{[] { return std::nullopt; }, {}, [](const std::string&) { return serverReading; },
                        [] { return false; }, {}, {}};
    Readers fails = works;
    fails.server = [](const std::string&) -> Reading { throw Fail("server down"); };

    struct Case {
        const char* name;
        // Refers to works or fails above, which must outlive the table.
        const Readers& readers;
        bool throwing;
        std::optional<Reading> reading;
        std::string message;
    };
    const Case cases[] = {{"read", works, false, serverReading, ""},
                          {"failed", fails, false, std::nullopt, "server down"},
                          {"delivery throws", works, true, serverReading, ""}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Written anew for each case, because the case before it ended with the file removed.
        test::writeFile(png, "png");
        bool delivered = false;
        const auto deliver = [&](const std::optional<Reading>& reading, const std::string& message) {
            // Set before anything can throw, so the throwing case still counts as delivered.
            delivered = true;
            EXPECT_TRUE(std::filesystem::exists(png));
            EXPECT_EQ(reading, row.reading);
            EXPECT_EQ(message, row.message);
            if (row.throwing) throw std::runtime_error("the popup went away");
        };
        // An exception from the delivery leaves readSnap and reaches the caller, but the snap must
        // be gone by then all the same.
        if (row.throwing) EXPECT_THROW(Pipeline::readSnap(row.readers, png, 2, deliver), std::runtime_error);
        else Pipeline::readSnap(row.readers, png, 2, deliver);
        EXPECT_TRUE(delivered);
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

// The real readers end to end: the server is down, the free reader reads the
// snap with Tesseract and a loopback translator answers.
TEST(ReadingPipeline, FallsBackToTheFreeReaderForReal) {
    if (!OCR::available()) GTEST_SKIP() << "the OCR engine or its Hebrew data is not installed";
    test::ScratchHome home;
    home.enableLog();
    // Only the reader's own path fails with 502. Any other request gets the translator's nested
    // arrays, whose third element, "iw", is the language named in the log.
    test::FakeHttpServer server([](const test::Received& request) {
        if (request.target == "/api/zelko") return test::Reply::text("<html>Bad gateway</html>", 502);
        return test::Reply::json(R"([[["Peace world","שלום עולם"]],null,"iw"])");
    });
    // Both addresses must be in place before the reading starts, so that the real readers call the
    // loopback server.
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment translator("ZELKO_TRANSLATE_BASE_URL", server.url());
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    test::startImages();
    const std::string snap = (home.path() / "snap.png").string();
    test::textCard("שלום עולם", 48, {0, 0, 0}, {255, 255, 255}, 24).write_to_file(snap.c_str());
    platform::FakePlatform platform;

    const Reading reading = Pipeline::reading(platform, snap, 1);
    ASSERT_EQ(reading.kind, "text");
    ASSERT_EQ(reading.items.size(), 1u);
    // Real recognition may vary, so one word is enough here. The English is compared in full
    // because the loopback server always sends the same answer.
    EXPECT_NE(reading.items[0].original.find("שלום"), std::string::npos) << reading.items[0].original;
    EXPECT_EQ(reading.items[0].english, "Peace world");
    EXPECT_TRUE(std::filesystem::exists(snap));  // the caller owns the snap
    const auto logged = test::lines(test::readFile(home.logPath()));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(test::withoutStamp(logged[0]),
              "zelko server failed: Couldn't reach Zelko's server (HTTP 502). Check your internet and try again.");
    // The character count is left open because it depends on what the engine read, but regex_match
    // still requires the whole line to fit.
    EXPECT_TRUE(std::regex_match(test::withoutStamp(logged[1]), std::regex(R"(free reader: \d+ chars from iw in \d+\.\d\ds)")))
        << logged[1];
}

}  // namespace
}  // namespace zelko
