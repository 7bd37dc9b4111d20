/*
 * Checks how a snap is sent to the server and how its answer becomes either a reading or a
 * failure. The first tests call the pieces directly: judging a status and body, making the device
 * identifier, choosing the user agent and the endpoint. The fixture's tests then run the whole
 * read against a loopback server, which is reached through ZELKO_ENDPOINT and plays back replies
 * queued beforehand. A reply must therefore be queued before the read that consumes it. Failures
 * come in two kinds, Fail with a text for the user and Http::Error for a broken transfer.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "support/FakePlatform.h"
#include "support/OcrImages.h"
#include "base/Fail.h"
#include "http/Http.h"
#include "readers/Remote.h"
#include "key/Device.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"
#include "support/HostileReplies.h"

namespace zelko {
namespace {

using test::FakeHttpServer;
using test::Reply;

// Serves both as the reply's payload and, decoded, as the expected reading. Its Hebrew word occurs
// once, which withOriginal relies on.
const std::string validReading =
    R"({"kind":"chat","items":[{"sender":"Dana","phone":"","time":"10:41","mine":false,"original":"שלום","english":"Hello"}]})";

// The valid reading with another original in its one item.
std::string withOriginal(const std::string& original) {
    std::string text = validReading;
    // Were the word missing from the text, find would give npos and replace would throw
    // std::out_of_range.
    return text.replace(text.find("שלום"), std::string("שלום").size(), original);
}

TEST(RemoteAnswer, EveryReplyMeansAReadingOrOneUserText) {
    struct Case {
        long status;
        std::string body;
        std::optional<std::string> failure;  // none when the reading comes back
    };
    const std::string unreachable502 = "Couldn't reach Zelko's server (HTTP 502). Check your internet and try again.";
    const std::string unreachable200 = "Couldn't reach Zelko's server (HTTP 200). Check your internet and try again.";
    const std::string declined = "Couldn't translate that snap. Try again in a moment.";
    const std::string noMine = R"({"kind":"text","items":[{"sender":"","phone":"","time":"","original":"a","english":"b"}]})";
    // The body decides and the status only shows up in the text: a 500 with a good reading
    // succeeds, while a 200 with an unusable body is reported as "HTTP 200". A well-formed answer
    // with neither reading nor message is a decline; null counts as absent. A wrong type, such as
    // "yes" for ok or 42 for message, or an item lacking "mine", makes the whole body unusable.
    const std::vector<Case> cases = {
        {500, R"({"ok": true, "reading": )" + validReading + "}", std::nullopt},
        {200, R"({"ok": true, "reading": )" + validReading + R"(, "message": "ignored", "extra": [1]})", std::nullopt},
        {200, R"({"ok": false, "message": "Free snaps are used up for today."})", "Free snaps are used up for today."},
        {200, R"({"ok": false, "message": "", "reading": )" + validReading + "}", ""},  // the server's words, even empty
        {200, R"({"ok": true})", declined},
        {200, R"({"ok": true, "reading": null, "message": null})", declined},
        {200, R"({"ok": false})", declined},
        {502, "<html><body>Bad gateway</body></html>", unreachable502},
        {200, R"({"ok": true, "reading": )" + noMine + "}", unreachable200},
        {200, R"({"ok": "yes", "reading": )" + validReading + "}", unreachable200},
        {200, R"({"reading": )" + validReading + "}", unreachable200},
        {200, R"({"ok": false, "message": 42})", unreachable200},
        {200, R"([true])", unreachable200},
        {200, "", unreachable200},
        {200, "{\"ok\": false, \"message\": \"\xff\"}", unreachable200},
        {200, R"({"ok": true, "reading": )" + withOriginal("\xed\xa0\x80") + "}", unreachable200},  // an encoded surrogate
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.body);
        try {
            const Reading reading = Remote::interpret(row.status, row.body);
            // Reached only when nothing was thrown, so a row that expects a failure is reported
            // here, and a row that expects a reading but gets a Fail is reported in the handler.
            EXPECT_EQ(row.failure, std::nullopt) << "got a reading";
            EXPECT_EQ(reading, Reading::decode(validReading));
        } catch (const Fail& fail) {
            EXPECT_EQ(std::optional<std::string>(fail.what()), row.failure);
        }
    }
}

TEST(RemoteDevice, IsALowerCaseVersionFourUuidKeptAcrossCalls) {
    platform::FakePlatform platform;
    const std::string first = Device::identifier(platform);
    // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the
    // variant bits of a random UUID.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(platform.strings.at("deviceID"), first);
    EXPECT_EQ(Device::identifier(platform), first);
    // A stored value is returned as it is, without being checked for the UUID form, so an
    // identifier set by hand stays in force.
    platform.strings["deviceID"] = "Hand Set Value";
    EXPECT_EQ(Device::identifier(platform), "Hand Set Value");
}

TEST(RemoteSettings, UserAgentAndEndpoint) {
    EXPECT_EQ(Remote::userAgent(""), "Zelko/dev");
    EXPECT_EQ(Remote::userAgent("1.2.3"), "Zelko/1.2.3");
    {
        // The variable has to be absent here, or a value from the developer's shell would hide the
        // built-in address.
        test::ScopedEnvironment unset("ZELKO_ENDPOINT", std::nullopt);
        EXPECT_EQ(Remote::endpoint(), ZELKO_SERVER_URL);
        // Until a server of ours runs, snaps go nowhere by default.
        EXPECT_NE(Remote::endpoint().find(".invalid/api/zelko"), std::string::npos);
    }
    test::ScopedEnvironment set("ZELKO_ENDPOINT", "http://127.0.0.1:9/api/zelko");
    EXPECT_EQ(Remote::endpoint(), "http://127.0.0.1:9/api/zelko");
}

// Gives each test its own home, server, platform and snap, so queued replies, request counts and
// the device identifier don't carry over between tests.
class RemoteRead : public ::testing::Test {
protected:
    // The order of these members matters: endpoint needs the running server's address and snap
    // needs the home's path, and members are built from top to bottom. Destruction runs backwards,
    // so the endpoint setting goes before the server does.
    test::ScratchHome home;
    FakeHttpServer server;
    test::ScopedEnvironment endpoint{"ZELKO_ENDPOINT", server.url("/api/zelko")};
    platform::FakePlatform platform;
    std::string snap = (home.path() / "snap.png").string();

    void SetUp() override {
        // The image library must be started before the card is drawn and written.
        test::startImages();
        test::textCard("שלום", 40, {0, 0, 0}, {255, 255, 255}, 20).write_to_file(snap.c_str());
    }
};

TEST_F(RemoteRead, PostsTheJpegWithTheDeviceAndReturnsTheReading) {
    server.enqueue(Reply::json(R"({"ok": true, "reading": )" + validReading + "}"));
    EXPECT_EQ(Remote::read(platform, snap), Reading::decode(validReading));

    // An assertion rather than an expectation, because the next line indexes the first request and
    // would read past the end if none had arrived.
    ASSERT_EQ(server.count(), 1u);
    const auto request = server.received()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/zelko");
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    // Sorting makes the comparison independent of the order in which headers are sent. Comparing
    // the full list also catches an extra header, which would tell the server more than intended.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // An empty version string begins with its terminating zero, so the test falls back to "dev"
    // just as userAgent does.
    EXPECT_EQ(request.header("User-Agent"), "Zelko/" + std::string(*ZELKO_VERSION ? ZELKO_VERSION : "dev"));

    const auto body = nlohmann::json::parse(request.body);
    // Exactly type, device and image are sent; a new field has to be added here on purpose.
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body.at("type"), "image/jpeg");
    // The fake platform starts without an identifier, so this also shows that the read created and
    // stored one.
    EXPECT_EQ(body.at("device"), platform.strings.at("deviceID"));
    const std::string image = body.at("image");
    // The base64 text must be one unbroken run, without the line breaks some encoders insert.
    EXPECT_EQ(image.find_first_of("\r\n"), std::string::npos);
    gsize length = 0;
    guchar* jpeg = g_base64_decode(image.c_str(), &length);
    ASSERT_GE(length, 3u);
    // A JPEG starts with the bytes FF D8. The snap on disk is a PNG, so these show it was
    // converted and not merely labelled as a JPEG.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    g_free(jpeg);
}

// A label that lies, a body cut short and a flood each end the read the way
// the reply rules say, and none of them brings the process down.
TEST_F(RemoteRead, RepliesAreJudgedByTheirBodyWhateverItsLabelOrSize) {
    const std::string good = R"({"ok": true, "reading": )" + validReading + "}";
    // Keyed by row name because the replies are defined elsewhere. A truncated body ends as a
    // transport error, while a flood ends as an unusable answer that still quotes its status.
    const std::map<std::string, std::string> results = {
        {test::Hostile::labelledHtml, "reading: שלום = Dana: Hello"},
        {test::Hostile::cutShort, "transport error"},
        {test::Hostile::flood, "Fail: Couldn't reach Zelko's server (HTTP 200). Check your internet and try again."},
        {test::Hostile::floodAsError,
         "Fail: Couldn't reach Zelko's server (HTTP 500). Check your internet and try again."},
    };
    const std::vector<test::HostileReply> cases = test::hostileReplies(good);
    for (const test::HostileReply& row : cases) {
        SCOPED_TRACE(row.name);
        // Stops with a clear message when a reply is added without its expected result; otherwise
        // the lookup below would throw.
        ASSERT_TRUE(results.contains(row.name)) << "no result given for this row";
        server.enqueue(row.reply);
        std::string result;
        try {
            const Reading reading = Remote::read(platform, snap);
            // The sender appears only in the English part: the original gives just the Hebrew
            // word, the English gives "Dana: Hello".
            result = "reading: " + reading.originalForCopy() + " = " + reading.englishForCopy();
        } catch (const Fail& fail) {
            result = std::string("Fail: ") + fail.what();
        } catch (const Http::Error&) {
            result = "transport error";
        }
        EXPECT_EQ(result, results.at(row.name));
    }
    // One request per reply means that no failure led to a second attempt, which would also have
    // shifted the later replies to the wrong rows.
    EXPECT_EQ(server.count(), cases.size());
}

TEST_F(RemoteRead, TransportFailuresAndUnreadableSnapsPassThrough) {
    server.enqueue(Reply::reset());
    EXPECT_THROW(Remote::read(platform, snap), Http::Error);
    test::writeFile(home.path() / "broken.png", "not an image");
    // Caught by hand because the text matters as well as the type. Without the added failure, a
    // read that threw nothing would pass unnoticed.
    try {
        Remote::read(platform, (home.path() / "broken.png").string());
        ADD_FAILURE() << "read a broken snap";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Could not open the snap");
    }
    EXPECT_EQ(server.count(), 1u);  // nothing is sent for a snap that cannot be read
}

}  // namespace
}  // namespace zelko
