// Replies from outside are parsed with a nesting limit: a body of endless
// brackets must fail the way any other malformed reply fails, without first
// building the whole tree, and ordinary nesting must still parse.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reading/Reading.h"
#include "readers/Vision.h"
#include "base/Fail.h"
#include "base/Json.h"
#include "translate/Translator.h"
#include "readers/Remote.h"

namespace zelko {
namespace {

std::string nested(int depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDepth, TheLimitSitsBetweenUsefulAndHarmful) {
    EXPECT_EQ(Json::parse(nested(Json::deepest - 1)).dump().size(), size_t(2 * (Json::deepest - 1) + 1));
    EXPECT_THROW(Json::parse(nested(Json::deepest + 1)), Json::TooDeep);
    EXPECT_TRUE(Json::parseOrDiscard(nested(Json::deepest + 1)).is_discarded());
    EXPECT_TRUE(Json::parseOrDiscard("{\"a\":").is_discarded());
    // Objects count as levels too.
    std::string objects;
    for (int level = 0; level <= Json::deepest; ++level) objects += "{\"a\":";
    objects += "1" + std::string(Json::deepest + 1, '}');
    EXPECT_THROW(Json::parse(objects), Json::TooDeep);
}

// Every reply parser meets a 4 MB body that opens arrays and never closes
// them, and rejects it with its ordinary error.
TEST(JsonDepth, EveryReplyParserRejectsEndlessNesting) {
    const std::string endless(4 << 20, '[');
    const std::string inItems = "{\"kind\":\"text\",\"items\":" + endless;
    struct Case {
        const char* parser;
        std::function<void()> parse;
    };
    const Case cases[] = {
        {"Reading::decode", [&] { EXPECT_THROW(Reading::decode(endless), DecodingError); }},
        {"Reading::decode inside items", [&] { EXPECT_THROW(Reading::decode(inItems), DecodingError); }},
        {"Remote::Answer::decode", [&] { EXPECT_THROW(Remote::Answer::decode(endless), DecodingError); }},
        {"AI::parseReply", [&] { EXPECT_THROW(AI::parseReply(200, endless), Json::TooDeep); }},
        {"Translator::parseReply", [&] { EXPECT_THROW(Translator::parseReply(200, endless), Fail); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.parser);
        row.parse();
    }
}

TEST(JsonDepth, DeepUnknownKeysInAReadingAreStillIgnored) {
    const std::string reply = "{\"kind\":\"text\",\"extra\":" + nested(100) + ",\"items\":[]}";
    EXPECT_EQ(Reading::decode(reply), (Reading{"text", {}}));
}

}  // namespace
}  // namespace zelko
