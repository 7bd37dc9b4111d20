// The lines the agent and its reader process exchange: what goes in comes
// out, and a line that is not one of ours is refused without a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/ReaderProtocol.h"

namespace zelko {
namespace {

using ReaderProtocol::Answer;
using ReaderProtocol::Request;

// Holds what a line of JSON has to escape or carry through: line breaks, quotes, a backslash and
// Hebrew, along with empty fields and both values of "mine".
const Reading chat{"chat",
                   {{"דנה", "+972 50", "10:02", false, "שלום\nמה נשמע?", "Hi\nHow are you?"},
                    {"", "", "10:03", true, "טוב \"מאוד\"", "Very \\ good"}}};

// Equality of the whole request is checked, so an absent key and an empty one must stay different
// on the way through.
TEST(ReaderProtocol, RequestsComeBackAsTheyWereSentOnOneLine) {
    const std::vector<Request> requests = {
        {"/tmp/zelko-snap 1.png", 2, "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b", "sk-test-0123", false},
        {"/home/דנה/תמונה \"x\".png", 1.25, "", std::nullopt, true},
        {"/tmp/a\\b\nc.png", 3, "device", "", false},
    };
    for (const Request& sent : requests) {
        SCOPED_TRACE(sent.snap);
        const std::string line = ReaderProtocol::line(sent);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // The first newline found must be the last character. The path "/tmp/a\b", newline,
        // "c.png" would break this if its newline were written out raw.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
        const auto received = ReaderProtocol::request(line);
        ASSERT_TRUE(received.has_value()) << line;
        EXPECT_EQ(*received, sent);
    }
}

// An answer carries either a reading with an empty message or a message without a reading; both
// shapes are sent.
TEST(ReaderProtocol, AnswersComeBackAsTheyWereSent) {
    const std::vector<Answer> answers = {
        {chat, ""},
        {Reading{"text", {}}, ""},
        {std::nullopt, "Couldn't reach Zelko's server (HTTP 502). Check your internet and try again."},
        {std::nullopt, "error \"quoted\"\nsecond line"},
    };
    for (const Answer& sent : answers) {
        SCOPED_TRACE(sent.message);
        const std::string line = ReaderProtocol::line(sent);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
        const auto received = ReaderProtocol::answer(line);
        ASSERT_TRUE(received.has_value()) << line;
        EXPECT_EQ(*received, sent);
    }
}

// Wrong types and missing parts are refused, and so is a line with both a message and a reading,
// or two whole answers in one text.
TEST(ReaderProtocol, AnAnswerThatIsNotOneOfOursIsRefused) {
    const std::string whole = ReaderProtocol::line(Answer{chat, ""});
    std::vector<std::string> lines = {
        "",
        "\n",
        "not json\n",
        "[1, 2]\n",
        "{}\n",
        R"({"message": 5})",
        R"({"message": "a", "reading": {"kind": "text", "items": []}})",
        R"({"reading": {"kind": "text"}})",
        R"({"reading": "text"})",
        whole + whole,
    };
    // Every cut of a whole answer short of its closing brace.
    for (size_t length = 0; length + 2 < whole.size(); length += 7) lines.push_back(whole.substr(0, length));
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReaderProtocol::answer(line).has_value());
    }
}

// After the empty ones, the handwritten lines each spoil one field: a missing device, a wrong
// type, or a scale that is not above zero.
TEST(ReaderProtocol, ARequestThatIsNotOneOfOursIsRefused) {
    const std::string whole = ReaderProtocol::line(Request{"/tmp/snap.png", 2, "device", "sk-secret", false});
    std::vector<std::string> lines = {
        "",
        "{}\n",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": 2})",
        R"({"snap": 1, "pixelsPerPoint": 2, "device": ""})",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": "2", "device": ""})",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": 0, "device": ""})",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": -1, "device": ""})",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": 2, "device": "", "key": 7})",
        R"({"snap": "/tmp/s.png", "pixelsPerPoint": 2, "device": "", "workingCopy": "yes"})",
        whole + whole,
    };
    // A whole line ends in a brace and a newline, and the bound keeps each cut short of both. For
    // a line of 30 characters the cuts are 0, 5 and so on up to 25.
    for (size_t length = 0; length + 2 < whole.size(); length += 5) lines.push_back(whole.substr(0, length));
    // The optional must come back empty; an exception escaping from the parser would fail the test
    // too.
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReaderProtocol::request(line).has_value());
    }
}

}  // namespace
}  // namespace zelko
