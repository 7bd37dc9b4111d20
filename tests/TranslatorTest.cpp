// The web translator: the pure pieces (line joining, form encoding, reply
// reading) by tables, then whole calls against the loopback server standing
// in for Google Translate, with its staggered attempts at 0, 1.2 and 3 s.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/Cancelled.h"
#include "base/Fail.h"
#include "translate/Translator.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::FakeHttpServer;
using test::Received;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// U+FFFD in UTF-8, the character that stands in for bytes that can't be decoded.
const std::string replacement = "\xEF\xBF\xBD";

// Turns a failure into its text so that tables can compare strings. A reply that is accepted gives
// a marker unlike any failure message, so a missing exception shows up as a plain mismatch.
std::string failureOf(long status, const std::string& body) {
    try {
        Translator::parseReply(status, body);
    } catch (const Fail& fail) {
        return fail.what();
    }
    return "(accepted)";
}

TEST(TranslatorJoinLines, KeepsBreaksAfterSentenceEndsAndJoinsTheRest) {
    struct Case {
        std::string text, joined;
    };
    // The character before a break decides: after a sentence end, colon, semicolon, asterisk or
    // closing bracket the break stays, otherwise it becomes one space. Each break is judged alone,
    // so "a.\nb\nc" keeps the first and joins the second, and two breaks in a row give two spaces.
    // Breaks at the very start are dropped, while one at the end still turns into a space.
    const Case cases[] = {
        {"a\nb", "a b"},
        {"a.\nb", "a.\nb"},
        {"a!\nb", "a!\nb"},
        {"a?\nb", "a?\nb"},
        {"a:\nb", "a:\nb"},
        {"a;\nb", "a;\nb"},
        {"a*\nb", "a*\nb"},
        {"(a)\nb", "(a)\nb"},
        {"a,\nb", "a, b"},
        {"a.\nb\nc", "a.\nb c"},
        {"\na", "a"},
        {"\n\na", "a"},
        {"a\n\nb", "a  b"},
        {"a\n", "a "},
        {"\n\n", ""},
        {"", ""},
        {"no break", "no break"},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
        {"\xD7\xA9.\n\xD7\xA2", "\xD7\xA9.\n\xD7\xA2"},
        // A full stop carrying a combining acute accent is one character that
        // is not a full stop.
        {"a.\xCC\x81\nb", "a.\xCC\x81 b"},
        // The Greek question mark is canonically the same character as ";".
        {"a\xCD\xBE\nb", "a\xCD\xBE\nb"},
    };
    for (const Case& scripted : cases) {
        SCOPED_TRACE(scripted.text);
        EXPECT_EQ(Translator::joinLines(scripted.text), scripted.joined);
    }
}

TEST(TranslatorPercentEncode, EscapesEverythingButTheUnreservedCharacters) {
    struct Case {
        std::string text, encoded;
    };
    // Encoding works on bytes, not characters: a two-byte Hebrew letter gives two escapes and a
    // four-byte emoji four. A space becomes %20 and never a plus sign, and a real plus is escaped,
    // so the two can't be confused in the form body.
    const Case cases[] = {
        {" ", "%20"},
        {"&", "%26"},
        {"=", "%3D"},
        {"+", "%2B"},
        {"-._~", "-._~"},
        {"AZaz09", "AZaz09"},
        {"\n", "%0A"},
        {"%", "%25"},
        {"/?#*'()!", "%2F%3F%23%2A%27%28%29%21"},
        {"\xD7\xA9", "%D7%A9"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"a b&c=d+e", "a%20b%26c%3Dd%2Be"},
        {"", ""},
    };
    for (const Case& scripted : cases) EXPECT_EQ(Translator::percentEncode(scripted.text), scripted.encoded);
}

TEST(TranslatorPercentEncode, LetsExactlySixtySixBytesThrough) {
    // 26 capitals, 26 small letters, 10 digits and 4 marks make the 66 counted below.
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    int through = 0;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
        // Built by length so that byte 0 gives a string of one byte; as a C string it would be
        // empty.
        const std::string one(1, static_cast<char>(byte));
        const std::string encoded = Translator::percentEncode(one);
        if (unreserved.find(static_cast<char>(byte)) != std::string::npos) {
            EXPECT_EQ(encoded, one);
            ++through;
            continue;
        }
        // The checks below index into the text and skip its first character, so a wrong length has
        // to stop the test here.
        ASSERT_EQ(encoded.size(), 3u) << byte;
        EXPECT_EQ(encoded[0], '%');
        // strtol also takes small letters, so capitals need a check of their own.
        EXPECT_EQ(encoded.substr(1).find_first_not_of("0123456789ABCDEF"), std::string::npos) << encoded;
        // Reading the digits back must give the byte that went in: 255 becomes %FF, and FF read as
        // hexadecimal is 255 again.
        EXPECT_EQ(std::strtol(encoded.c_str() + 1, nullptr, 16), byte);
    }
    EXPECT_EQ(through, 66);
}

TEST(TranslatorParseReply, ReadsTheSegmentsAndTheDetectedLanguage) {
    struct Case {
        const char* name;
        std::string body, english, source;
    };
    // The English text is the first string of each entry in the first top-level element, and the
    // language is the third element if that is a string, otherwise empty. In the row of odd
    // segments only ["a"] and ["b"] start with a string, so the result is "ab". Trimming happens
    // once, on the joined text, which is why the space between "Hello," and "world." survives.
    const Case cases[] = {
        {"pieces run together, only the final space trimmed",
         R"([[["Hello, ","שלום, ",null,null,10],["world. ","עולם. ",null,null,10]],null,"iw"])", "Hello, world.", "iw"},
        {"only two top-level elements", R"([[["Hi","היי"]],null])", "Hi", ""},
        {"third element null", R"([[["Hi"]],null,null])", "Hi", ""},
        {"third element a number", R"([[["Hi"]],null,7])", "Hi", ""},
        {"segments without a leading string are skipped",
         R"([[[null,"x"],[5],["a"],[],"loose",{"k":1},["b"]],null,"iw"])", "ab", "iw"},
        {"empty segment list", R"([[],null,"iw"])", "", "iw"},
        {"Unicode white space and line breaks trimmed", R"([[["\u00a0\u2003 hi there \n\u2029\u0085"]]])", "hi there", ""},
        {"a zero-width space is not white space", R"([[["\u200bhi"]]])", "\xE2\x80\x8Bhi", ""},
        {"inner line breaks kept", R"([[["one.\n"],["two"]]])", "one.\ntwo", ""},
        {"later elements ignored", R"([[["x"]],null,"en",null,null,0.9,[]])", "x", "en"},
    };
    for (const Case& scripted : cases) {
        SCOPED_TRACE(scripted.name);
        const auto result = Translator::parseReply(200, scripted.body);
        EXPECT_EQ(result.english, scripted.english);
        EXPECT_EQ(result.source, scripted.source);
    }
}

TEST(TranslatorParseReply, FailsWithTheStatusAndTheReplysStart) {
    const std::string html = "<!DOCTYPE html><html><body>" + std::string(300, 'e') + "</body></html>";
    // A reply that would be accepted as it stands. The rows that use it therefore fail for one
    // reason alone: the status, or the stray letter after the JSON.
    const std::string translation = R"([[["Hi"]],null,"iw"])";
    struct Case {
        const char* name;
        long status;
        std::string body, message;
    };
    // The message quotes at most the first 120 bytes of the body, made valid UTF-8 after the cut.
    // With 119 letters in front, byte 120 is the first half of a Hebrew letter, and that lone half
    // becomes one replacement character. Each stray byte outside UTF-8 also gets its own.
    const Case cases[] = {
        {"an object", 200, R"({"a":1})", R"(Google Translate didn't answer (HTTP 200: {"a":1}))"},
        {"an empty array", 200, "[]", "Google Translate didn't answer (HTTP 200: [])"},
        {"a first element that is no array", 200, R"(["x",[]])", R"(Google Translate didn't answer (HTTP 200: ["x",[]]))"},
        {"not JSON", 200, "not json", "Google Translate didn't answer (HTTP 200: not json)"},
        {"JSON followed by garbage", 200, translation + "x", "Google Translate didn't answer (HTTP 200: " + translation + "x)"},
        {"an empty 200 body", 200, "", "Google Translate didn't answer (HTTP 200: )"},
        {"an empty 404 body", 404, "", "Google Translate didn't answer (HTTP 404: )"},
        {"a good body with a bad status", 503, translation, "Google Translate didn't answer (HTTP 503: " + translation + ")"},
        {"a long HTML page", 503, html, "Google Translate didn't answer (HTTP 503: " + html.substr(0, 120) + ")"},
        {"a letter cut at byte 120", 429, std::string(119, 'a') + "\xD7\xA9\xD7\x9C",
         "Google Translate didn't answer (HTTP 429: " + std::string(119, 'a') + replacement + ")"},
        {"bytes that are not UTF-8", 500, "ab\xFF\xFE" "cd", "Google Translate didn't answer (HTTP 500: ab" + replacement + replacement + "cd)"},
        {"no HTTP reply", 0, "", "Google Translate didn't answer (HTTP 0: )"},
    };
    for (const Case& scripted : cases) {
        SCOPED_TRACE(scripted.name);
        EXPECT_EQ(failureOf(scripted.status, scripted.body), scripted.message);
    }
}

TEST(TranslatorParseReply, SurvivesPathologicalBodies) {
    // Code that calls itself once per bracket could run out of stack at this depth, which would
    // end the whole process and not just this test.
    const size_t depth = 200000;
    // Moderate nesting is still a reply; nesting no service sends is not.
    EXPECT_EQ(Translator::parseReply(200, std::string(100, '[') + std::string(100, ']')).english, "");
    EXPECT_THAT(failureOf(200, std::string(depth, '[') + std::string(depth, ']')),
                StartsWith("Google Translate didn't answer (HTTP 200: [[["));
    // The brackets are never closed here, so this body is broken as well as deep.
    EXPECT_THAT(failureOf(200, std::string(depth, '[')), StartsWith("Google Translate didn't answer (HTTP 200: [[["));
    EXPECT_THAT(failureOf(200, std::string(8 * 1024 * 1024, '\0')), StartsWith("Google Translate didn't answer (HTTP 200: "));
}

TEST(TranslatorAddress, UsesGoogleUnlessTheEnvironmentNamesAnotherHost) {
    const std::string path = "/translate_a/single?client=gtx&sl=auto&tl=en&dt=t";
    {
        // The block ends this override before the next one for the same variable begins.
        test::ScopedEnvironment unset("ZELKO_TRANSLATE_BASE_URL", std::nullopt);
        EXPECT_EQ(Translator::address(), "https://translate.googleapis.com" + path);
    }
    // The address given ends in a slash and the path starts with one; only one may remain.
    test::ScopedEnvironment local("ZELKO_TRANSLATE_BASE_URL", "http://127.0.0.1:8080/");
    EXPECT_EQ(Translator::address(), "http://127.0.0.1:8080" + path);
}

// Whole calls: the loopback server stands in for Google, log lines go to a
// scratch home.
class TranslatorCall : public ::testing::Test {
protected:
    explicit TranslatorCall(FakeHttpServer::Handler handler = {}) : server(std::move(handler)) { home.enableLog(); }

    std::vector<std::string> logged() const { return home.logLines(); }

    // Callers take the start before the call, so this includes the call's own set-up time. Lower
    // limits on it hold on a slow machine too, since delays only make it larger.
    double secondsAfter(Clock::time_point start, const Received& request) const {
        return std::chrono::duration<double>(request.arrived - start).count();
    }

    // Members are built in this order whatever the constructor lists. The server has to exist
    // before its url() goes into the environment, and on the way out the variable is dropped
    // first, then the server.
    test::ScratchHome home;
    FakeHttpServer server;
    test::ScopedEnvironment base{"ZELKO_TRANSLATE_BASE_URL", server.url()};
};

// A server whose answer depends on which attempt is asking.
class TranslatorScripted : public TranslatorCall {
protected:
    // Past the script, silence: on a slow machine (or under a sanitizer) a
    // later attempt may start before an earlier one has finished.
    TranslatorScripted()
        : TranslatorCall([this](const Received& request) {
              // The base class receives this handler before the replies vector has been built.
              // That works because nothing reads the vector until a request arrives, which is
              // after the test has filled it.
              return request.index < replies.size() ? replies[request.index] : Reply::silence();
          }) {}
    // The server answers from replies on its own threads; it stops before
    // the replies go.
    ~TranslatorScripted() override { server.stop(); }
    // Server threads read this without a lock, so a test fills it before its first call and leaves
    // it alone afterwards.
    std::vector<Reply> replies;
};

TEST_F(TranslatorCall, SendsOneFormRequestAndReturnsTheTranslation) {
    server.enqueue(Reply::json(R"([[["Hello ","שלום "],["world","עולם"]],null,"iw"])"));

    // The break between the two words follows a plain letter, so it is joined to a space before
    // encoding and arrives as %20. The &, = and + must arrive as %26, %3D and %2B, or the server
    // would read them as form syntax.
    const auto result = Translator::toEnglish("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D & =+");

    EXPECT_EQ(result, (Translator::Result{"Hello world", "iw"}));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/translate_a/single?client=gtx&sl=auto&tl=en&dt=t");
    EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(received[0].headers.size(), 3u) << "only Host and Content-Length besides Content-Type";
    EXPECT_EQ(received[0].body, "q=%D7%A9%D7%9C%D7%95%D7%9D%20%D7%A2%D7%95%D7%9C%D7%9D%20%26%20%3D%2B");
    EXPECT_THAT(logged(), ElementsAre()) << "attempts stopped in their delay write nothing";
}

TEST_F(TranslatorCall, SendsAnEmptyQueryForTextThatIsNotUtf8) {
    server.enqueue(Reply::json(R"([[],null,"en"])"));

    // One bad byte empties the whole query; the rest of the text is not sent with the byte left
    // out. The call still goes through and returns what the server says.
    EXPECT_EQ(Translator::toEnglish("bad \xFF byte").english, "");

    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].body, "q=");
}

TEST_F(TranslatorScripted, ASlowFirstAnswerWinsAndTheThirdAttemptIsNeverSent) {
    // The first answer comes at 2 s. By then the second attempt, sent at 1.2 s, is under way and
    // the third, due at 3 s, is still waiting.
    replies = {Reply::json(R"([[["first"]],null,"iw"])").after(2s), Reply::silence()};
    const auto start = Clock::now();

    const auto result = Translator::toEnglish("text");

    EXPECT_EQ(result.english, "first");
    // The second attempt, still waiting for its answer, was cancelled and had
    // logged that before the call returned.
    EXPECT_THAT(logged(), ElementsAre("translate try failed: cancelled"));
    // The server notices a closed connection on its own thread, possibly a little after the call
    // has returned, so this waits for it.
    EXPECT_TRUE(server.waitUntil([](const auto& all) { return all.size() == 2 && all[1].clientLeft; }, 2s));
    // Half a second past the moment the third attempt was due, so one that had not been stopped
    // would have arrived by now.
    std::this_thread::sleep_until(start + 3500ms);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u) << "the third attempt went out after the call had returned";
    EXPECT_GE(secondsAfter(start, received[1]), 1.2);
}

TEST_F(TranslatorScripted, EveryAttemptFailsOnItsOwnScheduleAndTheUserGetsOneMessage) {
    // The three attempts fail in three ways: a bad status, a dropped connection, and a good status
    // with an unreadable body.
    replies = {Reply::text("boom", 500), Reply::reset(), Reply::json("not json")};
    const auto start = Clock::now();

    try {
        Translator::toEnglish("text");
        FAIL() << "no attempt could succeed";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Google Translate didn't answer");
    }

    const auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    // A quick failure does not bring the next attempt forward.
    EXPECT_GE(secondsAfter(start, received[1]), 1.2);
    // Both limits count from the start of the call, not from the failure before. All three
    // attempts fail almost at once, so the log lines come in the order the attempts were sent.
    EXPECT_GE(secondsAfter(start, received[2]), 3.0);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"x(translate try failed: msg("Google Translate didn't answer (HTTP 500: boom)"))x");
    EXPECT_THAT(lines[1], StartsWith("translate try failed: "));
    // The msg("...") form marks a failure that carries its own message, as the first and third do.
    // A dropped connection is a transport error and is logged in another form.
    EXPECT_THAT(lines[1], ::testing::Not(::testing::HasSubstr("msg(")));
    EXPECT_EQ(lines[2], R"x(translate try failed: msg("Google Translate didn't answer (HTTP 200: not json)"))x");
}

TEST_F(TranslatorScripted, AHugeGarbageReplyFailsItsAttemptAndAHugeTranslationWins) {
    // Builds one reply of 100,000 segments of five characters and a final "end", so the
    // translation must be 500,003 characters long. Ending on a word keeps the trimming of trailing
    // space out of the count.
    std::string segments = "[[";
    for (int at = 0; at < 100000; ++at) segments += R"(["word ","מילה "],)";
    segments += R"(["end"]],null,"iw"])";
    // The translation comes late enough that the garbage's attempt has
    // failed before the win, even under a sanitizer on a busy machine.
    replies = {Reply::json(std::string(20 * 1024 * 1024, 'x')), Reply::json(segments).after(5s)};

    const auto result = Translator::toEnglish("text");

    EXPECT_EQ(result.english.size(), 100000 * std::string("word ").size() + 3);
    // Parsing 20 MB can take past the third attempt's start; that attempt is
    // then cancelled by the win.
    const std::string garbage = R"(translate try failed: msg("Google Translate didn't answer (HTTP 200: )" +
                                std::string(120, 'x') + ")\")";
    EXPECT_THAT(logged(), testing::AnyOf(ElementsAre(garbage), ElementsAre(garbage, "translate try failed: cancelled")));
}

// Eight seconds of silence end an attempt; a reply that keeps arriving, even
// slowly and for longer than that in all, does not.
TEST_F(TranslatorScripted, IdleTimeoutEndsASilentAttemptButNotASlowOne) {
    // These are 28 bytes, so pieces of three make ten. Sent 900 ms apart from 1.2 s on, the last
    // arrives at about 10 s: longer than the eight-second limit in all, though no single gap comes
    // near it. The silent first attempt ends at about 8 s. The third, sent at 3 s, would time out
    // at 11 s, so the win comes first and it is logged as cancelled.
    const std::string slow = R"([[["slow reply"]],null,"iw"])";
    replies = {
        Reply::json(slow).stallAfterBytes(0),
        Reply::json(slow).trickle(3, 900ms),  // ten pieces over about nine seconds
        Reply::json(slow).after(60s),
    };

    const auto result = Translator::toEnglish("text");

    EXPECT_EQ(result, (Translator::Result{"slow reply", "iw"}));
    EXPECT_THAT(logged(), ElementsAre("translate try failed: timed out: no data for 8s", "translate try failed: cancelled"));
}

TEST_F(TranslatorScripted, CallersStopEndsTheCallPromptly) {
    replies = {Reply::silence()};
    std::stop_source stop;
    // The stop is requested only once the server has the request, so it hits an attempt that is
    // waiting for its answer and not one still to be sent. The thread is declared after the stop
    // source, so it is joined before the source goes.
    std::jthread stopper([&] {
        if (server.waitForCount(1, 5s)) stop.request_stop();
    });
    const auto start = Clock::now();

    // A stop by the caller surfaces as Cancelled, so it can be told apart from the Fail that
    // reports a service without an answer.
    EXPECT_THROW(Translator::toEnglish("text", stop.get_token()), Cancelled);

    EXPECT_LT(Clock::now() - start, 2s) << "the stop waited for a time-out or a later attempt";
    EXPECT_THAT(logged(), ElementsAre("translate try failed: cancelled"));
    // The second attempt was still in its 1.2 s delay when the stop came, so it was never sent.
    EXPECT_EQ(server.count(), 1u);
}

}  // namespace
}  // namespace zelko
