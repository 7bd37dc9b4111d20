// The server's pure rules: the request decoder, the command line, the
// counts' keys, who the client is, the access log's line and the key file.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "AccessLog.h"
#include "Counters.h"
#include "Key.h"
#include "Limits.h"
#include "Messages.h"
#include "Metrics.h"
#include "Options.h"
#include "base/Fail.h"
#include "Request.h"

namespace zelko {
namespace {

using namespace Server;
using nlohmann::json;

const std::string device = "0b9d4c1e-77aa-4f0e-9c3b-2f6d7e8a9b10";
const std::string jpegBase64 = "/9j/4AAQSkZJRgABAQ==";  // FF D8 FF E0 00 10 'JFIF' 00 01 01

// The arguments are json values, not strings, so that a row can put a number or null where the
// server expects text.
std::string body(const json& image, const json& type, const json& identifier) {
    return json{{"image", image}, {"type", type}, {"device", identifier}}.dump();
}

// Runs each body through Request::decode and compares either the snap or the exact words of the
// refusal. All the rows that decode must give the same device and picture, however their members
// were written.
TEST(ServerRequest, DecodesTheClientsBodyAndRefusesEverythingElseInWordsForThePerson) {
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> refusal;  // none: it decodes
    };
    const std::string png = "iVBORw0KGgoAAAANSUhEUg==";
    // The rows also fix which refusal wins. An empty image is valid base64 but no JPEG, so it gets
    // notJpeg; a PNG labelled image/jpeg gets the same, so the label alone is not enough. The
    // device without hyphens has 36 characters like a good one, which a check of the length would
    // let through. The deeply nested rows must end in a refusal and not exhaust the stack.
    const std::vector<Case> cases = {
        {"the client's body", body(jpegBase64, "image/jpeg", device), std::nullopt},
        {"members in another order, one more", R"({"device":")" + device + R"(","extra":[1],"type":"image/jpeg","image":")" + jpegBase64 + "\"}", std::nullopt},
        {"upper-case device", body(jpegBase64, "image/jpeg", "0B9D4C1E-77AA-4F0E-9C3B-2F6D7E8A9B10"), std::nullopt},
        {"not JSON", "image=abc", Messages::unreadable},
        {"empty", "", Messages::unreadable},
        {"an array", "[1,2]", Messages::unreadable},
        {"nesting bomb", std::string(100000, '[') + std::string(100000, ']'), Messages::unreadable},
        {"nesting bomb inside a member", R"({"image":)" + std::string(5000, '[') + std::string(5000, ']') + "}", Messages::unreadable},
        {"no image", json{{"type", "image/jpeg"}, {"device", device}}.dump(), Messages::unreadable},
        {"image is a number", body(42, "image/jpeg", device), Messages::unreadable},
        {"no device", json{{"type", "image/jpeg"}, {"image", jpegBase64}}.dump(), Messages::unreadable},
        {"device is null", body(jpegBase64, "image/jpeg", nullptr), Messages::unreadable},
        {"another type", body(jpegBase64, "image/png", device), Messages::notJpeg},
        {"a PNG sent as JPEG", body(png, "image/jpeg", device), Messages::notJpeg},
        {"bad base64 letters", body("/9j/4AAQ*kZJRgABAQ==", "image/jpeg", device), Messages::unreadable},
        {"base64 with a line break", body("/9j/4AAQ\nSkZJRgABAQ==", "image/jpeg", device), Messages::unreadable},
        {"base64 without its padding", body("/9j/4AAQSkZJRgABAQ", "image/jpeg", device), Messages::unreadable},
        {"empty image", body("", "image/jpeg", device), Messages::notJpeg},
        {"hand-set device", body(jpegBase64, "image/jpeg", "Hand Set Value"), Messages::badDevice},
        {"device without hyphens", body(jpegBase64, "image/jpeg", "0b9d4c1e77aa4f0e9c3b2f6d7e8a9b10abcd"), Messages::badDevice},
        {"device with a letter past f", body(jpegBase64, "image/jpeg", "0b9d4c1e-77aa-4f0e-9c3b-2f6d7e8a9b1g"), Messages::badDevice},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            const Request::Snap snap = Request::decode(row.body);
            // Reaching this line means the body decoded, so a row that names a refusal fails here.
            EXPECT_EQ(row.refusal, std::nullopt) << "decoded";
            // The upper-case row must match this lower-case constant too, so decoding has to bring
            // the device to lower case. Otherwise one device could be counted under two spellings.
            EXPECT_EQ(snap.device, device);
            EXPECT_EQ(snap.image(), jpegBase64);
            EXPECT_EQ(Request::jpeg(snap).substr(0, 4), "\xFF\xD8\xFF\xE0");
            // 20 letters are 5 groups of 3 bytes, 15 in all, less 2 for the two padding signs: 13.
            EXPECT_EQ(Request::jpeg(snap).size(), 13u);
        } catch (const Fail& fail) {
            // A row that should decode holds no refusal, so an unexpected one differs from it and
            // fails as well.
            EXPECT_EQ(std::optional<std::string>(fail.text()), row.refusal);
        }
    }
}

// The one-pass reading of plain bodies gives what the full parser gives, or
// leaves the body to it; the client's own body takes the one pass.
TEST(ServerRequest, PlainBodiesReadInOnePassAsTheFullParserReadsThem) {
    // The three members without their braces, so that a row can add members, junk or a broken
    // ending around them.
    const std::string members = R"("image":")" + jpegBase64 + R"(","type":"image/jpeg","device":")" + device + "\"";
    // A body is plain by its form, not by its values: a wrong type, bad base64 or a bad device
    // still takes the one pass, which then refuses it itself. Escapes, repeated names, members
    // that are not strings, control bytes, bytes outside ASCII and broken or empty objects are
    // left to the full parser. The line break in the image row counts as an escape because dump()
    // writes it as a backslash and n.
    const struct {
        const char* name;
        std::string body;
        bool plain;  // taken by the one pass
    } cases[] = {
        {"the client's body", body(jpegBase64, "image/jpeg", device), true},
        {"spaces everywhere", " \r\n{ " + std::string(R"("image" : ")") + jpegBase64 + R"(" ,	"type":"image/jpeg" , "device":")" + device + "\" } \n", true},
        {"a member more", "{" + members + R"(,"extra":"x"})", true},
        {"more other bytes than letters are noted for", "{" + members + R"(,"extra":")" + std::string(300, '-') + "\"}",
         true},
        {"another type", body(jpegBase64, "image/png", device), true},
        {"a PNG", body("iVBORw0KGgoAAAANSUhEUg==", "image/jpeg", device), true},
        {"bad base64", body("/9j/4AAQ*kZJRgABAQ==", "image/jpeg", device), true},
        {"bad device", body(jpegBase64, "image/jpeg", "Hand Set Value"), true},
        {"an escape in the image", body("/9j/4AAQ\nSkZJRgABAQ==", "image/jpeg", device), false},
        {"an escaped slash in the type", "{" + std::string(R"("image":")") + jpegBase64 + R"(","type":"image\/jpeg","device":")" + device + "\"}", false},
        {"an escaped name", "{" + std::string(R"("im\u0061ge":")") + jpegBase64 + R"(","type":"image/jpeg","device":")" + device + "\"}", false},
        {"a name twice, the last a PNG", "{" + members + R"(,"image":"iVBORw0KGgoAAAANSUhEUg=="})", false},
        {"a name twice, the last good", R"({"image":"AAAA",)" + members + "}", false},
        {"a number member", "{" + members + R"(,"size":12})", false},
        {"a nested member", "{" + members + R"(,"extra":[1,{"a":null}]})", false},
        {"a byte order mark", "\xEF\xBB\xBF{" + members + "}", false},
        {"a NUL and more after the object", "{" + members + "}" + std::string(1, '\0') + "junk", false},
        {"junk after the object", "{" + members + "}x", false},
        {"a second object", "{" + members + "}{}", false},
        {"no closing brace", "{" + members, false},
        {"a trailing comma", "{" + members + ",}", false},
        {"an unquoted name", "{image:1}", false},
        {"empty object", "{}", false},
        {"empty", "", false},
        {"a Hebrew member", "{" + members + R"(,"note":"שלום"})", false},
        {"a broken UTF-8 member", "{" + members + ",\"note\":\"\xC3\"}", false},
        {"a control byte in a member", "{" + members + ",\"note\":\"a\tb\"}", false},
    };
    // Turns a snap or a refusal into one string, so that two decoders can be compared with a
    // single check. The picture's bytes go in as a hash, beside the base64 text and the device.
    const auto outcome = [](const auto& decoder) -> std::string {
        try {
            const Request::Snap snap = decoder();
            return "image " + std::string(snap.image()) + " jpeg " + std::to_string(std::hash<std::string>{}(Request::jpeg(snap))) + " device " +
                   snap.device;
        } catch (const Fail& fail) {
            return "refused: " + fail.text();
        }
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The full parser's outcome is the measure for all the other ways of decoding the row.
        const std::string full = outcome([&] { return Request::decodeDocument(row.body); });
        // A refusal from the one pass is its own answer, like a snap.
        bool taken = true;
        // decodePlain has three outcomes: a snap, a thrown refusal, or nothing when it leaves the
        // body alone. The last is turned into a Fail so that the lambda can end without a snap;
        // taken tells it from a real refusal.
        const std::string onePass = outcome([&] {
            auto snap = Request::decodePlain(row.body);
            if (!snap) {
                taken = false;
                throw Fail("left to the full parser");
            }
            // Moved because returning what the optional holds would otherwise copy the snap.
            return std::move(*snap);
        });
        EXPECT_EQ(taken, row.plain) << onePass;
        if (taken) {
            EXPECT_EQ(onePass, full);
        }
        // Whichever way decode picks, the result must not show it, so this is checked for plain
        // and other bodies alike.
        EXPECT_EQ(outcome([&] { return Request::decode(row.body); }), full);
        // A body handed over gives the same, its picture read in place.
        EXPECT_EQ(outcome([&] { return Request::decode(Request::Bytes(row.body.begin(), row.body.end())); }), full);
        // And so does one whose other bytes than letters were noted as it
        // arrived, in pieces of any size.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            // Each call passes all the bytes so far and the place where the new ones begin. With
            // pieces of 7 and a body of 20 bytes the calls see 7, 14 and 20 bytes, starting at 0,
            // 7 and 14. An empty body makes no call.
            Request::NonLetters noted;
            for (std::size_t at = 0; at < row.body.size(); at += piece)
                noted.note(std::string_view(row.body).substr(0, std::min(row.body.size(), at + piece)), at);
            // The notes describe positions in this very body, so they are built anew for each
            // piece size and passed with the same bytes.
            EXPECT_EQ(outcome([&] { return Request::decode(Request::Bytes(row.body.begin(), row.body.end()), &noted); }), full)
                << "pieces of " << piece;
        }
    }
}

TEST(ServerRequest, Base64IsTheStandardAlphabetWithPaddingAndNothingElse) {
    struct Case {
        std::string text;
        // None means the text is refused. The empty text is accepted and gives an empty string,
        // which is not the same as none.
        std::optional<std::string> bytes;
    };
    // "Zg==" and "Zh==" differ in bits that no byte uses. Two letters carry 12 bits, of which 8
    // make the byte and the last 4 must be zero: g is 100000 and passes, h is 100001 and is
    // refused. In the long rows, 200 letters A give 150 zero bytes, and the row with the star
    // keeps that length (130 + 1 + 69), so the bad letter is its one fault.
    const std::vector<Case> cases = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zm9vYmFy", "foobar"},
        {"Zg", std::nullopt},         // no padding
        {"Zg=", std::nullopt},        // short padding
        {"Z===", std::nullopt},       // three pads
        {"Zh==", std::nullopt},       // bits under the padding
        {"Zg==Zg==", std::nullopt},   // padding in the middle
        {"Zm9v\r\n", std::nullopt},   // line break
        {"Zm 9", std::nullopt},       // space
        {"Zm-_", std::nullopt},       // the URL alphabet
        {"Zm9=v", std::nullopt},
        // Longer than the widest vector, so that the letters are checked a
        // vector at a time.
        {std::string(200, 'A') + "Zg==", std::string(150, '\0') + "f"},
        {std::string(130, 'A') + "*" + std::string(69, 'A') + "Zg==", std::nullopt},
        {std::string(200, 'A') + "Zh==", std::nullopt},
        {std::string(200, 'A') + "====", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Request::base64(row.text), row.bytes);
        // The check without decoding agrees.
        EXPECT_EQ(Request::isBase64(row.text), row.bytes.has_value());
    }
}

TEST(ServerOptions, CommandLine) {
    // An empty command line is valid and leaves these defaults, with no Redis address set.
    const Options defaults = parseOptions({});
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 8080);
    EXPECT_EQ(defaults.daily, 30);
    EXPECT_EQ(defaults.maxBody, 8u * 1024 * 1024);
    EXPECT_FALSE(defaults.redis);
    EXPECT_FALSE(defaults.help || defaults.version);
    EXPECT_TRUE(parseOptions({"--version"}).version);
    EXPECT_TRUE(parseOptions({"-h"}).help);

    // Covers both ways of giving a value, "--daily=5" and "--rate 0", and an option given twice:
    // the two trusted proxies add up in order, and the second does not replace the first.
    const Options set = parseOptions({"--listen", "[::1]:9000", "--daily=5", "--rate", "0", "--in-flight", "2", "--queue", "3",
                                      "--redis", "redis://10.0.0.5:6380/2", "--key-file", "/run/key", "--free-only",
                                      "--trust-proxy", "127.0.0.1", "--trust-proxy", "::1", "--body-timeout", "7"});
    // The brackets keep the colons of an IPv6 address apart from the port's colon, and are gone
    // from the host.
    EXPECT_EQ(set.host, "::1");
    EXPECT_EQ(set.port, 9000);
    EXPECT_EQ(set.daily, 5);
    EXPECT_EQ(set.rate, 0);
    EXPECT_EQ(set.inFlight, 2u);
    EXPECT_EQ(set.queue, 3u);
    EXPECT_EQ(set.redis, "redis://10.0.0.5:6380/2");
    EXPECT_EQ(set.keyFile, "/run/key");
    EXPECT_TRUE(set.freeOnly);
    EXPECT_EQ(set.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(set.bodyTime, std::chrono::seconds(7));

    // Each list must be refused as a whole. 70000 is above the highest port, 65535; "5x" begins
    // with a number but does not end with it; the lone "--daily" lacks its value. A rate of 0 is
    // accepted above, while 0 slots are not. A Redis address with a password in it is refused, and
    // so is a socket path that does not begin with a slash.
    const std::vector<std::vector<std::string>> refused = {
        {"--listen", "8080"}, {"--listen", "host:http"}, {"--listen", "host:70000"}, {"--daily", "-1"},
        {"--daily"},          {"--rate", "5x"},          {"--in-flight", "0"},       {"--bogus"},
        {"--redis", "http://x"}, {"--redis", "redis://:secret@host:6379"}, {"--redis", "unix://relative"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments[0]);
        EXPECT_THROW(parseOptions(arguments), Fail);
    }
}

TEST(ServerOptions, RedisAddresses) {
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string socket;
        int database;
    };
    // A missing port becomes 6379 and a missing database 0. The socket form leaves the host empty
    // and the port at its default, so a filled socket is what tells the two forms apart.
    const std::vector<Case> cases = {
        {"redis://localhost", "localhost", 6379, "", 0},
        {"redis://127.0.0.1:7000", "127.0.0.1", 7000, "", 0},
        {"redis://127.0.0.1:7000/3", "127.0.0.1", 7000, "", 3},
        {"redis://[::1]:7001", "::1", 7001, "", 0},
        {"unix:///run/redis/redis.sock", "", 6379, "/run/redis/redis.sock", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.url);
        const RedisAddress address = parseRedisUrl(row.url);
        EXPECT_EQ(address.host, row.host);
        EXPECT_EQ(address.port, row.port);
        EXPECT_EQ(address.socket, row.socket);
        EXPECT_EQ(address.database, row.database);
    }
}

// The day or the minute is part of the key, so a new period starts a new count without any reset.
TEST(ServerLimitRules, CountKeysFollowTheUtcDayAndTheMinute) {
    using namespace std::chrono;
    // 2026-12-16 23:59:30 UTC and 30 seconds later.
    const system_clock::time_point late{seconds(1797465570)};
    EXPECT_EQ(Limits::dailyKey(device, late), "daily:" + device + ":2026-12-16");
    EXPECT_EQ(Limits::dailyKey(device, late + seconds(30)), "daily:" + device + ":2026-12-17");
    // 1797465570 / 60 is 29957759.5, so the minute is 29957759. Thirty seconds later the division
    // gives exactly 29957760, which is also midnight UTC, so both keys change at the same moment.
    EXPECT_EQ(Limits::rateKey("203.0.113.5", late), "rate:203.0.113.5:29957759");
    EXPECT_EQ(Limits::rateKey("203.0.113.5", late + seconds(30)), "rate:203.0.113.5:29957760");
}

TEST(ServerLimitRules, TheClientIsThePeerUnlessATrustedProxyNamesIt) {
    struct Case {
        std::string peer;
        std::string forwarded;
        std::string client;
    };
    const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.2"};
    const std::vector<Case> cases = {
        {"198.51.100.7", "203.0.113.5", "198.51.100.7"},  // an untrusted peer's header is ignored
        {"127.0.0.1", "203.0.113.5", "203.0.113.5"},
        {"127.0.0.1", "1.1.1.1, 203.0.113.5", "203.0.113.5"},  // the left part is the client's own words
        {"127.0.0.1", "203.0.113.5, 10.0.0.2", "203.0.113.5"},  // a chain of our own proxies
        {"127.0.0.1", " 203.0.113.5 ,, ", "203.0.113.5"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "10.0.0.2", "127.0.0.1"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.peer + " / " + row.forwarded);
        EXPECT_EQ(Limits::clientAddress(row.peer, row.forwarded, proxies), row.client);
    }
}

// Eight threads make 8 * 500 = 4000 takes against a limit of 1234. A check and an increment done
// in two separate steps would let some extra ones through, so the total must be exactly 1234.
TEST(ServerCounters, InProcessCountIsExactUnderConcurrency) {
    LocalCounters counters;
    // Atomic because all eight threads add to it.
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&] {
            for (int index = 0; index < 500; ++index)
                if (counters.take("daily:a", 1234, std::chrono::seconds(60)).allowed) ++allowed;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(allowed, 1234);
    // Giving one back makes room for a single take: the next one is allowed and the one after it
    // is refused again.
    counters.giveBack("daily:a");
    EXPECT_TRUE(counters.take("daily:a", 1234, std::chrono::seconds(60)).allowed);
    EXPECT_FALSE(counters.take("daily:a", 1234, std::chrono::seconds(60)).allowed);
    // A count whose time is over starts again.
    EXPECT_TRUE(counters.take("rate:b", 1, std::chrono::seconds(0)).allowed);
    // With a limit of 1 this second take would be refused if the first still counted; a lifetime
    // of 0 s means that it is already over.
    EXPECT_TRUE(counters.take("rate:b", 1, std::chrono::seconds(0)).allowed);
}

TEST(ServerAccessLog, OneLineWithTheDeviceHashedAndNothingForged) {
    AccessLog::Entry entry;
    // Milliseconds since 1970; the last three digits come out as the .123 of the time in the line.
    entry.when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797465570123));
    entry.client = "203.0.113.5";
    entry.method = "POST";
    // The query must not reach the log: the expected line has the path without "?token=abc".
    entry.target = "/api/zelko?token=abc";
    entry.status = 200;
    entry.outcome = "read";
    entry.kind = "chat";
    entry.reader = "layout";
    entry.bytesIn = 330000;
    entry.bytesOut = 512;
    entry.seconds = 1.25;
    entry.device = device;
    const std::string line = AccessLog::line(entry);
    // The whole line is compared, so a change in the order, the names or the four decimals of the
    // seconds (1.25 becomes 1.2500) shows up here.
    EXPECT_EQ(line, "2026-12-16T23:59:30.123Z client=203.0.113.5 method=POST path=/api/zelko status=200 outcome=read "
                    "kind=chat reader=layout in=330000 out=512 seconds=1.2500 device=" + AccessLog::deviceHash(device));
    EXPECT_EQ(AccessLog::deviceHash(device).size(), 16u);
    EXPECT_EQ(line.find(device), std::string::npos);
    // The other device differs in its last digit alone, and still must get another hash.
    EXPECT_NE(AccessLog::deviceHash(device), AccessLog::deviceHash("0b9d4c1e-77aa-4f0e-9c3b-2f6d7e8a9b11"));

    // A request that got no reading names no kind and no reader.
    entry.kind.clear();
    entry.reader.clear();
    // A dash stands for an empty value, so the line keeps the same fields and none is left blank.
    EXPECT_NE(AccessLog::line(entry).find(" outcome=read kind=- reader=- in="), std::string::npos);

    // Spaces part the fields and a line break parts the entries, so both become underscores. The
    // forged status and outcome then stay inside the path's value, and the log keeps one line for
    // the request.
    entry.target = "/x status=500 outcome=forged\nnext line";
    const std::string forged = AccessLog::line(entry);
    EXPECT_EQ(forged.find('\n'), std::string::npos);
    EXPECT_NE(forged.find("path=/x_status=500_outcome=forged_next_line"), std::string::npos);
}

// Each reading lands in its own kind and reader, whichever order they come in.
TEST(ServerMetrics, ReadingsAreCountedByKindAndReader) {
    Metrics metrics;
    // The rows cover both kinds with all three sources. Those with 0 times check that a series
    // nothing was counted in is still written, with the figure 0.
    const struct {
        bool chat;
        Reader::Source source;
        int times;
        const char* series;
    } cases[] = {
        {true, Reader::Source::model, 3, R"(zelko_readings_total{kind="chat",reader="model"})"},
        {false, Reader::Source::model, 1, R"(zelko_readings_total{kind="text",reader="model"})"},
        {true, Reader::Source::layout, 2, R"(zelko_readings_total{kind="chat",reader="layout"})"},
        {false, Reader::Source::layout, 0, R"(zelko_readings_total{kind="text",reader="layout"})"},
        {true, Reader::Source::free, 0, R"(zelko_readings_total{kind="chat",reader="free"})"},
        {false, Reader::Source::free, 5, R"(zelko_readings_total{kind="text",reader="free"})"},
    };
    // Going round by round mixes the calls: the first round counts one reading for each of the
    // four rows above 0, the last round one for the row with 5. The number of rounds has to be at
    // least the largest times in the table.
    for (int round = 0; round < 5; ++round)
        for (const auto& row : cases)
            if (round < row.times) metrics.readingMade(row.chat, row.source);
    const std::string text = metrics.render();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.series);
        EXPECT_EQ(metrics.readings(row.chat, row.source), static_cast<std::uint64_t>(row.times));
        // The newlines on both sides make this a match of the whole line, so a figure of 1 is not
        // found in 10.
        EXPECT_NE(text.find(std::string("\n") + row.series + " " + std::to_string(row.times) + "\n"), std::string::npos)
            << text;
    }
}

TEST(ServerKey, FirstLineTrimmed) {
    EXPECT_EQ(Key::fromText("sk-abc\n"), "sk-abc");
    // Spaces and the carriage return of a Windows line ending are trimmed, and what follows the
    // first line is ignored.
    EXPECT_EQ(Key::fromText("  sk-abc \r\nsecond line"), "sk-abc");
    EXPECT_EQ(Key::fromText(""), std::nullopt);
    // A blank first line means no key, even though a later line holds one; the reader does not
    // search on.
    EXPECT_EQ(Key::fromText(" \n sk-abc"), std::nullopt);
}

}  // namespace
}  // namespace zelko
