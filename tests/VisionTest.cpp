/*
 * Checks how a snap is read by OpenAI's vision models, from the request body to the winning
 * answer. The first tests look at the pure pieces: the body and its schema, the reading of replies
 * and the endpoint. The fixture tests then run calls against a loopback server, with the key held
 * in a fake platform and failures logged to a scratch home. AI::once makes one attempt, while
 * AI::read starts the first model, brings in the second after its delay and returns the reading
 * with the name of the model that gave it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "readers/Vision.h"
#include "support/FakePlatform.h"
#include "base/Fail.h"
#include "http/Http.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"
#include "support/HostileReplies.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeHttpServer;
using test::Reply;

const std::string textReading =
    R"({"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"שלום","english":"Hello"}]})";

// The reading travels as a string inside the reply, JSON within JSON, so dump() escapes its
// quotes. The content must be valid UTF-8, since dump() throws otherwise.
std::string completion(const std::string& content) {
    return json{{"id", "chatcmpl-1"},
                {"object", "chat.completion"},
                {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}

TEST(VisionRequest, BodyIsThePrefixThenOneValidObject) {
    for (const AI::Model& model : AI::models()) {
        SCOPED_TRACE(model.name);
        const std::string body = AI::requestBody(model, "iVBORw0KGgo=");
        // A result of 0 means that the body starts with exactly the fixed prefix. The parse below
        // then shows that prefix and remainder form one object.
        ASSERT_EQ(body.compare(0, AI::bodyPrefix().size(), AI::bodyPrefix()), 0);
        const json parsed = json::parse(body);
        EXPECT_EQ(parsed.at("model"), model.name);
        EXPECT_EQ(parsed.at("service_tier"), "priority");
        // A model without an effort must leave the member out altogether; a null in its place
        // would fail here.
        EXPECT_EQ(parsed.contains("reasoning_effort"), model.effort.has_value());
        if (model.effort) {
            EXPECT_EQ(parsed.at("reasoning_effort"), *model.effort);
        }
        EXPECT_EQ(parsed.at("response_format").at("json_schema").at("name"), "screen");
        const json& messages = parsed.at("messages");
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], (json{{"role", "system"}, {"content", AI::instruction()}}));
        EXPECT_EQ(messages[1].at("role"), "user");
        EXPECT_EQ(messages[1].at("content"),
                  json::array({{{"type", "image_url"},
                                {"image_url", {{"url", "data:image/png;base64,iVBORw0KGgo="}, {"detail", "high"}}}}}));
    }
    // Both iterators have to point into one string, so bodyPrefix() and instruction() must return
    // a reference to a lasting string and not a fresh copy. The counts make an added or lost line
    // in either text show up.
    EXPECT_EQ(std::count(AI::bodyPrefix().begin(), AI::bodyPrefix().end(), '\n'), 8);
    EXPECT_EQ(std::count(AI::instruction().begin(), AI::instruction().end(), '\n'), 9);
    // This is the word "none" sent as a value, which is different from a model that has no effort
    // set.
    EXPECT_EQ(AI::models()[0].effort, "none");
    EXPECT_EQ(AI::models()[1].delay, 3000ms);
}

// Every object of a strict JSON schema must forbid other properties and
// require each one it names; the path says where a fault is.
void expectStrictSchema(const json& schema, const std::string& path) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(schema.is_object());
    ASSERT_TRUE(schema.contains("type"));
    // Objects and arrays are walked down to their leaves, and a plain type such as a string ends
    // the walk. The path grows on the way: property p of the elements of list l reads
    // schema.l[].p.
    if (schema.at("type") == "object") {
        // A missing keyword is read as true, its default in JSON Schema, so leaving it out fails
        // like allowing extra properties.
        EXPECT_EQ(schema.value("additionalProperties", json(true)), false);
        ASSERT_TRUE(schema.contains("properties"));
        std::vector<std::string> named;
        for (const auto& [name, property] : schema.at("properties").items()) {
            named.push_back(name);
            expectStrictSchema(property, path + "." + name);
        }
        std::vector<std::string> required = schema.at("required").get<std::vector<std::string>>();
        // Order means nothing in either list, so both are sorted before they are compared. A name
        // listed twice in required still fails, because the lengths then differ.
        std::sort(named.begin(), named.end());
        std::sort(required.begin(), required.end());
        EXPECT_EQ(required, named);
    } else if (schema.at("type") == "array") {
        expectStrictSchema(schema.at("items"), path + "[]");
    }
}

// The shape OpenAI's chat completions take for a picture and a structured
// answer, checked here on its own: the check against OpenAI's published API
// description needs a copy of it that not every checkout has.
TEST(VisionRequest, TheBodyHasTheShapeOpenAIRequires) {
    for (const AI::Model& model : AI::models()) {
        SCOPED_TRACE(model.name);
        const json body = json::parse(AI::requestBody(model, "iVBORw0KGgo=", "image/jpeg"));

        ASSERT_TRUE(body.at("model").is_string());
        EXPECT_FALSE(body.at("model").get<std::string>().empty());

        const json& messages = body.at("messages");
        ASSERT_TRUE(messages.is_array());
        ASSERT_FALSE(messages.empty());
        std::vector<std::string> urls;
        for (const json& message : messages) {
            const std::string role = message.at("role");
            EXPECT_TRUE(role == "system" || role == "user") << role;
            const json& content = message.at("content");
            ASSERT_TRUE(content.is_string() || content.is_array());
            // The instruction is a plain string; pictures occur only in a list of parts.
            if (!content.is_array()) continue;
            for (const json& part : content) {
                if (part.at("type") != "image_url") continue;
                urls.push_back(part.at("image_url").at("url"));
                // The detail may be left out and then counts as "auto". The two at() calls run
                // only if the first comparison fails, which means that the member exists, so they
                // can't throw.
                EXPECT_TRUE(part.at("image_url").value("detail", "auto") == "auto" ||
                            part.at("image_url").at("detail") == "low" || part.at("image_url").at("detail") == "high");
            }
        }
        // Comparing the whole list also catches a picture that is missing or sent twice.
        EXPECT_EQ(urls, std::vector<std::string>{"data:image/jpeg;base64,iVBORw0KGgo="});
        EXPECT_EQ(messages.back().at("role"), "user") << "the picture comes last, from the user";

        const json& format = body.at("response_format");
        EXPECT_EQ(format.at("type"), "json_schema");
        const json& schema = format.at("json_schema");
        const std::string name = schema.at("name");
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_-]{1,64}"))) << name;
        EXPECT_EQ(schema.at("strict"), true);
        ASSERT_EQ(schema.at("schema").at("type"), "object");
        expectStrictSchema(schema.at("schema"), "schema");
    }
}

// The picture is put into the body in place rather than written by the JSON
// writer; the body must be the same as the writer's own, whatever the text.
TEST(VisionRequest, ThePictureArrivesAsGivenWhateverItsLetters) {
    // A quote, a backslash and a line break can't stand raw in a JSON string, so these rows show
    // whether text put in by hand is still escaped. The empty image must leave a complete data URL
    // with nothing after the comma.
    const struct {
        const char* name;
        std::string image;
        std::string mediaType;
    } cases[] = {
        {"base64", "iVBORw0KGgo=", "image/png"},
        {"base64 of a JPEG", std::string(30000, 'A') + "/9j/+==", "image/jpeg"},
        {"empty", "", "image/jpeg"},
        {"letters JSON must escape", "ab\"cd\\e\nf", "image/png"},
        {"a media type with a quote", "iVBORw0KGgo=", "image/\"x"},
    };
    const AI::Model& model = AI::models()[0];
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string body = AI::requestBody(model, row.image, row.mediaType);
        const json parsed = json::parse(body);
        const std::string expectedUrl = "data:" + row.mediaType + ";base64," + row.image;
        EXPECT_EQ(parsed.at("messages")[1].at("content")[0].at("image_url").at("url"), expectedUrl);
        // Byte for byte what the JSON writer gives for the whole body.
        const json rest = json::parse("{" + body.substr(AI::bodyPrefix().size()));
        // The prefix includes the object's opening brace, so one is put in front of the remainder
        // to parse it and taken off again after writing. The JSON writer sorts keys and adds no
        // spaces, so the part after the prefix has to be in that form as well.
        EXPECT_EQ(body, AI::bodyPrefix() + rest.dump().substr(1));
    }
}

TEST(VisionReply, OnlyAContentStringOfStatus200Counts) {
    EXPECT_EQ(AI::parseReply(200, completion(textReading)), Reading::decode(textReading));

    // 199 letters put the first half of the two-byte Hebrew letter at byte 200. The quoted body
    // ends there, and the half left over becomes one replacement character.
    const std::string longBody = std::string(199, 'x') + "ש" + "tail";  // the letter straddles byte 200
    struct Case {
        long status;
        std::string body;
        std::string text;
    };
    // A status of 200 whose JSON lacks the content string fails with the same kind of message as a
    // rejection: the status and the start of the body.
    const std::vector<Case> failures = {
        {200, R"({"choices": []})", R"(HTTP 200: {"choices": []})"},
        {200, R"({"choices": [{"message": {"content": null}}]})", R"(HTTP 200: {"choices": [{"message": {"content": null}}]})"},
        {200, R"([1])", "HTTP 200: [1]"},
        {401, R"({"error":{"message":"Incorrect API key"}})", R"(HTTP 401: {"error":{"message":"Incorrect API key"}})"},
        {500, "", "HTTP 500: "},
        {429, longBody, "HTTP 429: " + std::string(199, 'x') + "\xEF\xBF\xBD"},
    };
    for (const Case& row : failures) {
        try {
            AI::parseReply(row.status, row.body);
            ADD_FAILURE() << row.body;
        } catch (const Fail& fail) {
            EXPECT_EQ(fail.what(), row.text);
        }
    }
    // The kind of error tells how far the reply got. A body that isn't JSON gives the parser's own
    // error, and a proper completion whose reading lacks a field, here the phone, gives a
    // DecodingError.
    EXPECT_THROW(AI::parseReply(200, "<html>"), json::parse_error);
    const std::string noPhone = R"({"kind":"text","items":[{"sender":"","time":"","mine":false,"original":"a","english":"b"}]})";
    EXPECT_THROW(AI::parseReply(200, completion(noPhone)), DecodingError);
}

TEST(VisionEndpoint, FollowsOpenAIBaseUrl) {
    {
        test::ScopedEnvironment unset("OPENAI_BASE_URL", std::nullopt);
        EXPECT_EQ(AI::endpoint(), "https://api.openai.com/v1/chat/completions");
    }
    // The base already contains /v1 and ends in a slash; the path is added to it without doubling
    // either.
    test::ScopedEnvironment set("OPENAI_BASE_URL", "http://127.0.0.1:8080/v1/");
    EXPECT_EQ(AI::endpoint(), "http://127.0.0.1:8080/v1/chat/completions");
}

class VisionRead : public ::testing::Test {
protected:
    explicit VisionRead(FakeHttpServer::Handler handler = {}) : server(std::move(handler)) {
        home.enableLog();
        platform.secrets[{"Zelko", "openai"}] = "sk-secret-key";
        // The file starts with the PNG signature, but what follows is no image data. The tests can
        // pass only if the snap is sent as bytes without being decoded.
        test::writeFile(snap, "\x89PNG\r\n\x1a\nnot really a picture");
    }
    test::ScratchHome home;
    FakeHttpServer server;
    // This needs the server's address, so it has to stay below the server: members are built in
    // the order they are declared.
    test::ScopedEnvironment base{"OPENAI_BASE_URL", server.url("/v1")};
    platform::FakePlatform platform;
    std::string snap = (home.path() / "snap.png").string();

    std::vector<std::string> logLines() const { return home.logLines(); }
    std::string modelOf(const test::Received& request) { return json::parse(request.body).at("model"); }
};

TEST_F(VisionRead, AQuickFirstAnswerIsTheOnlyRequest) {
    server.enqueue(Reply::json(completion(textReading)));
    const auto [reading, model] = AI::read(platform, snap);
    EXPECT_EQ(model, "gpt-5.4-mini");
    EXPECT_EQ(reading, Reading::decode(textReading));
    ASSERT_EQ(server.count(), 1u);
    const auto request = server.received()[0];
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-secret-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The PNG goes up as it is.
    EXPECT_NE(request.body.find("data:image/png;base64,iVBORw0KGgpub3QgcmVhbGx5IGEgcGljdHVyZQ=="), std::string::npos);
    // Sent in parts, the body is the one requestBody() writes.
    EXPECT_EQ(request.body, AI::requestBody(AI::models()[0], "iVBORw0KGgpub3QgcmVhbGx5IGEgcGljdHVyZQ=="));
    // The log file comes into being with its first line, so its absence shows that nothing was
    // logged.
    EXPECT_FALSE(std::filesystem::exists(home.logPath()));
}

TEST_F(VisionRead, TwoRejectionsLogTwoLinesAndFail) {
    server.enqueue(Reply::json(R"({"error":"bad key"})", 401));
    server.enqueue(Reply::json(R"({"error":"bad key"})", 401));
    try {
        AI::read(platform, snap);
        ADD_FAILURE() << "read succeeded";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "OpenAI didn't answer");
    }
    const auto received = server.received();
    // The checks below index both requests, so a wrong count has to stop the test here.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(modelOf(received[0]), "gpt-5.4-mini");
    EXPECT_EQ(modelOf(received[1]), "gpt-4.1");
    // The second model waits out its delay even after the first has failed.
    EXPECT_GE(received[1].arrived - received[0].arrived, 2900ms);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              R"(ai gpt-5.4-mini failed: msg("HTTP 401: {"error":"bad key"}"))",
                              R"(ai gpt-4.1 failed: msg("HTTP 401: {"error":"bad key"}"))",
                          }));
    // The log quotes the server's replies, and the key must not get into it by any route.
    EXPECT_EQ(test::readFile(home.logPath()).find("sk-secret-key"), std::string::npos);
}

// What one call gave, in words a table can hold: its reading's original and
// English, or the kind of error with a Fail's text. Any other error fails the
// test.
std::string outcome(const std::function<Reading()>& call) {
    // A DecodingError isn't among the kinds turned into words, so it would leave this function and
    // fail the test.
    try {
        const Reading reading = call();
        return "reading: " + reading.originalForCopy() + " = " + reading.englishForCopy();
    } catch (const Fail& fail) {
        return std::string("Fail: ") + fail.what();
    } catch (const Http::Error&) {
        return "transport error";
    } catch (const json::parse_error&) {
        return "parse error";
    }
}

// A label that lies, a body cut short, a flood and broken UTF-8 each end one
// attempt the way the reply rules say, and none of them brings the process down.
TEST_F(VisionRead, OneAttemptGoesByTheBodyWhateverItsLabelOrSize) {
    const std::string good = completion(textReading);
    std::string brokenContent = good;
    // The byte 0xFF never occurs in UTF-8. It is put in after the completion has been written,
    // because the JSON writer would refuse such text and throw.
    brokenContent.replace(brokenContent.find("Hello"), 5, "Hel\xfflo");
    const std::string invalidContent = "invalid UTF-8 inside the content string";
    const std::string invalidRejection = "invalid UTF-8 in a rejection";
    std::vector<test::HostileReply> cases = test::hostileReplies(good);
    cases.push_back({invalidContent, Reply::json(brokenContent)});
    // 0xC3 announces a two-byte character, but 0x28 is a plain opening bracket and can't complete
    // it. The expected text therefore has one replacement character for the first byte and keeps
    // the bracket.
    cases.push_back({invalidRejection, Reply::json("{\"error\":\"bad \xC3\x28 key\"}", 401)});
    // The body is parsed whatever its label, so a good completion marked as HTML still gives its
    // reading. The flood shows both paths: with status 200 it is parsed and fails as JSON, while
    // as an error only its first 200 bytes are quoted.
    const std::map<std::string, std::string> results = {
        {test::Hostile::labelledHtml, "reading: שלום = Hello"},
        {test::Hostile::cutShort, "transport error"},
        {test::Hostile::flood, "parse error"},
        {test::Hostile::floodAsError, "Fail: HTTP 500: " + test::floodBody().substr(0, 200)},
        {invalidContent, "parse error"},
        {invalidRejection, "Fail: HTTP 401: {\"error\":\"bad \xEF\xBF\xBD( key\"}"},
    };
    for (const test::HostileReply& row : cases) {
        SCOPED_TRACE(row.name);
        // A reply added to the shared list without a result here stops the test with a clear
        // message, where at() would throw.
        ASSERT_TRUE(results.contains(row.name)) << "no result given for this row";
        server.enqueue(row.reply);
        // A single attempt, with no second model to step in, so the outcome belongs to the reply
        // just queued.
        EXPECT_EQ(outcome([&] { return AI::once(AI::models()[0], "iVBORw0KGgo=", "sk-secret-key", {}); }),
                  results.at(row.name));
    }
    // One request for each row: a failed attempt is not repeated.
    EXPECT_EQ(server.count(), cases.size());
}

// A folder opens like a file and reads as nothing; sending that as the image
// would hide the fault behind two wasted requests.
TEST_F(VisionRead, AFolderInPlaceOfTheSnapIsAFileErrorAndSendsNothing) {
    EXPECT_THROW(AI::read(platform, home.path().string()), std::system_error);
    EXPECT_EQ(server.count(), 0u);
}

// Broken UTF-8 in the first model's reply ends that attempt alone: the second
// model still wins, and the logged failure stays UTF-8 although the parser's
// message quotes the bytes it stopped at.
TEST_F(VisionRead, ABrokenFirstReplyLosesToTheSecondAndIsLoggedAsText) {
    std::string broken = completion(textReading);
    broken.replace(broken.find("Hello"), 5, "Hel\xfflo");
    // Replies are handed out in the order they are queued. The second model asks only after its 3
    // s delay, so the broken one goes to the first.
    server.enqueue(Reply::json(broken));
    server.enqueue(Reply::json(completion(textReading)));
    const auto [reading, model] = AI::read(platform, snap);
    EXPECT_EQ(model, "gpt-4.1");
    EXPECT_EQ(reading, Reading::decode(textReading));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ai gpt-5.4-mini failed: ")) << lines[0];
    // The length is passed so that the whole line is checked. With a length given, GLib also
    // rejects a NUL byte inside the text.
    EXPECT_TRUE(g_utf8_validate(lines[0].data(), static_cast<gssize>(lines[0].size()), nullptr)) << lines[0];
}

class VisionSlowFirst : public VisionRead {
protected:
    VisionSlowFirst()
        : VisionRead([this](const test::Received& request) {
              // The answer depends on the model named in the request and not on the order of
              // arrival, so the first model stays silent whichever request comes in first.
              if (modelOf(request) == "gpt-5.4-mini") return Reply::silence();
              return Reply::json(completion(textReading));
          }) {}
};

TEST_F(VisionSlowFirst, TheSecondModelCanWinAndTheFirstIsCancelledQuietly) {
    const auto [reading, model] = AI::read(platform, snap);
    EXPECT_EQ(model, "gpt-4.1");
    // The call may return before the server has seen the first connection close, so up to two
    // seconds are allowed for that.
    EXPECT_TRUE(server.waitUntil([](const auto& all) { return all.size() == 2 && all[0].clientLeft; }, 2s));
    EXPECT_FALSE(std::filesystem::exists(home.logPath()));  // a cancelled attempt writes nothing
}

TEST(VisionWithoutKey, FailsBeforeSendingAnything) {
    test::ScratchHome home;
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    // No secret is put in, so the lookup of the key finds nothing. The snap named below doesn't
    // exist either, yet the error is about the key: the key is looked up before the file is
    // opened.
    platform::FakePlatform platform;
    try {
        AI::read(platform, (home.path() / "snap.png").string());
        ADD_FAILURE() << "read without a key";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "No OpenAI key");
    }
    // With a key in place, a missing file now gives the file's own error and not a Fail.
    platform.secrets[{"Zelko", "openai"}] = "sk-present";
    EXPECT_THROW(AI::read(platform, (home.path() / "missing.png").string()), std::system_error);
}

}  // namespace
}  // namespace zelko
