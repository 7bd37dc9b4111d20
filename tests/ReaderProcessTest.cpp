// The reader process (zelko-read) as the agent uses it: readings through it
// against loopback stand-ins for the servers, a process that dies or talks
// nonsense costing only its own reading, its idle time and its end with the
// agent, and the key reaching neither its arguments, its environment nor
// the log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/Descriptor.h"
#include "base/Process.h"
#include "reader/ReaderProtocol.h"
#include "reader/WarmReader.h"
#include "support/FakeHttpServer.h"
#include "support/OcrImages.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::processEnded;
using nlohmann::json;
using Reader::WarmReader;
using ReaderProtocol::Request;
using test::FakeHttpServer;
using test::Reply;

// Both services give the same Hebrew but different English, so a decoded reading shows which of
// the two answered.
const std::string serverReading =
    R"({"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"שלום","english":"Hello from the server"}]})";
const std::string visionReading =
    R"({"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"שלום","english":"Hello from the model"}]})";
// The two keys share only a prefix, so a search for one cannot match the other. The first travels
// inside requests; the second sits only in this process's environment.
const std::string key = "sk-test-KEYVALUE-0123456789";
const std::string environmentKey = "sk-test-ENVIRONMENT-9876543210";

// The content is itself JSON text, and dump() escapes it into a string value. The model's reading
// therefore arrives as a string inside the completion, unlike the server's, which is a nested
// object.
std::string completion(const std::string& content) {
    return json{{"id", "chatcmpl-1"},
                {"object", "chat.completion"},
                {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}

// The order of the members matters. The server's handler uses the lock and the replies, and the
// environment values are built from the server's address, so each must be declared after what it
// needs. Destruction runs the other way: the server is gone before the replies and the lock it
// reads.
class ReaderProcess : public ::testing::Test {
protected:
    test::ScratchHome home;
    // Set on the test's thread and read on the server's: the request that
    // reads them comes through another process, which a thread sanitizer
    // cannot see as an order between the two. Both are made before the
    // server's thread starts.
    std::mutex repliesLock;
    // Empty until SetUp fills it. Calling an empty std::function throws std::bad_function_call, so
    // no request may arrive before then.
    std::function<Reply(const test::Received&)> replies;
    // One stand-in for every service: the vision model, the translation
    // server and the web translation, told apart by path.
    FakeHttpServer server{[this](const test::Received& request) { return answer(request); }};
    test::ScopedEnvironment endpoint{"ZELKO_ENDPOINT", server.url("/api/zelko")};
    test::ScopedEnvironment openAI{"OPENAI_BASE_URL", server.url("/v1")};
    test::ScopedEnvironment translate{"ZELKO_TRANSLATE_BASE_URL", server.url("/translate")};
    // A key in the environment, which the process must never see.
    test::ScopedEnvironment environment{"OPENAI_API_KEY", environmentKey};
    // Only the path is made here; SetUp paints the picture into it.
    std::string snap = (home.path() / "snap.png").string();

    // Takes effect for requests that arrive afterwards. One already being answered goes on with
    // the copy that answer() took.
    void setReplies(std::function<Reply(const test::Received&)> next) {
        const std::lock_guard lock(repliesLock);
        replies = std::move(next);
    }

    // By default a path under /api/zelko gets the server's envelope with the reading spliced in as
    // an object. Any other path, the translation's included, gets a model completion.
    void SetUp() override {
        home.enableLog();
        test::startImages();
        test::textCard("שלום", 40, {0, 0, 0}, {255, 255, 255}, 20).write_to_file(snap.c_str());
        setReplies([](const test::Received& request) {
            if (request.target.starts_with("/api/zelko")) return Reply::json(R"({"ok": true, "reading": )" + serverReading + "}");
            return Reply::json(completion(visionReading));
        });
    }

    // Copies the handler under the lock and calls it after letting the lock go, so a handler that
    // takes long holds up neither setReplies() nor another call.
    Reply answer(const test::Received& request) {
        std::function<Reply(const test::Received&)> current;
        {
            const std::lock_guard lock(repliesLock);
            current = replies;
        }
        return current(request);
    }

    // Leaves the fourth setting, the time allowed for an answer, at its default; tests that need a
    // short one build their settings by hand. The check is EXPECT_TRUE because the ASSERT macros
    // cannot be used in a function that returns a value, and value_or keeps a missing program from
    // throwing here.
    static WarmReader::Settings settings(std::chrono::milliseconds idleTime = 30'000ms) {
        const auto program = WarmReader::installedProgram();
        EXPECT_TRUE(program.has_value()) << "zelko-read is built beside the tests";
        return {program.value_or(""), {}, idleTime};
    }

    // Gives an empty text while there is no log file. A search for the key would then find nothing
    // for the wrong reason, so the tests that expect its absence also expect a known line to be
    // present.
    std::string log() const { return fs::exists(home.logPath()) ? test::readFile(home.logPath()) : ""; }
};

// Runs both rows through one reader, then looks at the same exchange from three sides: what the
// server received, what /proc shows of the process, and what was logged.
TEST_F(ReaderProcess, ReadsWithTheKeyItIsSentAndWithoutOne) {
    WarmReader reader(settings());
    struct Case {
        std::optional<std::string> key;
        std::string expected;
    };
    // The key alone decides the route: the row without one must decode to "Hello from the server",
    // the row with one to "Hello from the model".
    for (const Case& row : {Case{std::nullopt, serverReading}, Case{key, visionReading}}) {
        SCOPED_TRACE(row.key.value_or("no key"));
        const ReaderProtocol::Answer answer = reader.read(Request{snap, 1, "device-1", row.key, false});
        ASSERT_TRUE(answer.reading.has_value()) << answer.message;
        EXPECT_EQ(*answer.reading, Reading::decode(row.expected));
        EXPECT_TRUE(fs::exists(snap)) << "the agent removes the snap, not the process";
    }
    EXPECT_EQ(reader.starts(), 1u) << "one process serves both";

    // The server got the device the agent sent; the model got the key.
    bool device = false, authorised = false;
    // One matching request is enough for each flag, because the else branch takes in every path
    // outside /api/zelko. The environment's key must be in none of the bodies.
    for (const test::Received& request : server.received()) {
        if (request.target.starts_with("/api/zelko")) device = device || json::parse(request.body).at("device") == "device-1";
        else authorised = authorised || request.header("Authorization") == "Bearer " + key;
        EXPECT_EQ(request.body.find(environmentKey), std::string::npos);
    }
    EXPECT_TRUE(device);
    EXPECT_TRUE(authorised);

    // The key is on the socket only.
    const pid_t pid = reader.process().value();
    // These files can be read only while the process lives, which the idle time of 30 seconds
    // allows for. The environ file shows the block the process was started with, so a key removed
    // only after the start would still be found.
    const std::string arguments = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string environmentBlock = test::readFile("/proc/" + std::to_string(pid) + "/environ");
    for (const std::string& secret : {key, environmentKey}) {
        EXPECT_EQ(arguments.find(secret), std::string::npos);
        EXPECT_EQ(environmentBlock.find(secret), std::string::npos);
    }
    EXPECT_NE(environmentBlock.find("ZELKO_ENDPOINT="), std::string::npos) << "the rest of the environment is kept";
    EXPECT_NE(log().find("ai "), std::string::npos) << "the process logs to the program's log";
    EXPECT_EQ(log().find(key), std::string::npos);
}

// The reading tells which server the process was pointed at: one item from the fixture's server,
// none from the other. The count of starts goes from 1 to 2 on the first reading after the change
// and stays there on the next.
TEST_F(ReaderProcess, AChangedEnvironmentStartsAProcessWithIt) {
    WarmReader reader(settings());
    const Request request{snap, 1, "device-1", std::nullopt, false};
    ASSERT_EQ(reader.read(request).reading, Reading::decode(serverReading));
    const std::string otherReading = R"({"kind":"text","items":[]})";
    FakeHttpServer other([&](const test::Received&) { return Reply::json(R"({"ok": true, "reading": )" + otherReading + "}"); });
    // A running process does not see a change made in its parent's environment, so only a new one
    // can learn of this address.
    const test::ScopedEnvironment moved("ZELKO_ENDPOINT", other.url("/api/zelko"));
    EXPECT_EQ(reader.read(request).reading, Reading::decode(otherReading));
    EXPECT_EQ(reader.starts(), 2u);
    EXPECT_EQ(reader.read(request).reading, Reading::decode(otherReading));
    EXPECT_EQ(reader.starts(), 2u) << "the same environment keeps its process";
}

// Every path answers 503, so neither route can succeed. Both log lines are expected from a single
// reading, which shows that a failure with the key is followed up at the server rather than ending
// there.
TEST_F(ReaderProcess, EveryFailureIsLoggedWithoutTheKeyAndTheUserGetsItsText) {
    setReplies([](const test::Received&) { return Reply::json(R"({"error": "nothing here"})", 503); });
    WarmReader reader(settings());
    const ReaderProtocol::Answer answer = reader.read(Request{snap, 1, "device-1", key, false});
    EXPECT_FALSE(answer.reading.has_value());
    EXPECT_FALSE(answer.message.empty());
    const std::string text = log();
    EXPECT_NE(text.find("ai failed"), std::string::npos) << text;
    EXPECT_NE(text.find("zelko server failed"), std::string::npos) << text;
    EXPECT_EQ(text.find(key), std::string::npos) << text;
}

// The last field of the request, true here, asks for the working copy. Both the successful reading
// and the one of a missing file must leave the directory for copies empty.
TEST_F(ReaderProcess, AUsersOwnFileIsReadThroughAPrivateCopyAndKept) {
    WarmReader reader(settings());
    const ReaderProtocol::Answer answer = reader.read(Request{snap, 2, "device-1", std::nullopt, true});
    ASSERT_TRUE(answer.reading.has_value()) << answer.message;
    EXPECT_TRUE(fs::exists(snap));
    const std::string missing = (home.path() / "missing.png").string();
    EXPECT_EQ(reader.read(Request{missing, 2, "device-1", std::nullopt, true}).message,
              "Could not open the snap: " + missing + ": No such file or directory");
    // is_empty throws for a path that does not exist, so this also needs the directory itself to
    // be there.
    EXPECT_TRUE(fs::is_empty(home.path() / "tmp")) << "no working copy is left";
}

// The first request to the server is held without an answer, which gives the test a moment when
// the process is surely in the middle of a reading and can be killed.
TEST_F(ReaderProcess, AProcessThatDiesMidReadingCostsOnlyThatReading) {
    std::promise<void> arrived;
    std::atomic<bool> first = true;
    setReplies([&](const test::Received& request) {
        // exchange gives true to one request only. That keeps set_value from being called twice,
        // which would throw, and lets later requests get a proper answer.
        if (request.target.starts_with("/api/zelko") && first.exchange(false)) {
            arrived.set_value();
            return Reply::silence();
        }
        return Reply::json(R"({"ok": true, "reading": )" + serverReading + "}");
    });
    WarmReader reader(settings());
    const Request request{snap, 1, "device-1", std::nullopt, false};
    // read() blocks until there is an answer, so it needs a thread of its own while the test does
    // the killing. The future waits for that thread when destroyed and is declared after the
    // reader, so the reader outlives the call even if an assertion leaves early.
    auto reading = std::async(std::launch::async, [&] { return reader.read(request); });
    // A reading that never reached the server would leave nothing to kill.
    ASSERT_EQ(arrived.get_future().wait_for(120s), std::future_status::ready);
    // Asked for while the reading is still held, since process() gives nothing once a failed
    // process is gone.
    const pid_t dying = reader.process().value();
    ::kill(dying, SIGKILL);
    const ReaderProtocol::Answer lost = reading.get();
    EXPECT_FALSE(lost.reading.has_value());
    EXPECT_EQ(lost.message, ReaderProtocol::failedReading);
    EXPECT_TRUE(processEnded(dying));
    EXPECT_NE(log().find("reader process failed: ended by signal 9"), std::string::npos) << log();

    const ReaderProtocol::Answer next = reader.read(request);
    ASSERT_TRUE(next.reading.has_value()) << next.message;
    EXPECT_EQ(*next.reading, Reading::decode(serverReading));
    EXPECT_EQ(reader.starts(), 2u);
}

// Programs that stand in for a broken reader: each reads the request, then
// answers something that is not an answer, or nothing.
TEST_F(ReaderProcess, AnAnswerNotOfOursIsTheUsersErrorTextAndEndsTheProcess) {
    struct Case {
        std::string name;
        std::string script;
    };
    // The trailing cat keeps a shell alive until its input closes, so the case fails by what was
    // answered and not by an early exit. In "two lines" the first line alone would be a good
    // answer; the second is what spoils it. The exec in "a hang" puts sleep in the shell's place,
    // so ending the process leaves no child behind.
    const std::vector<Case> cases = {
        {"garbage", "read line; echo 'not an answer'; cat >/dev/null"},
        {"cut short", "read line; printf '{\"reading\": {\"kind\": \"te'; exit 0"},
        {"two lines", "read line; printf '{\"message\": \"a\"}\\n{\"message\": \"b\"}\\n'; cat >/dev/null"},
        {"a crash", "read line; kill -SEGV $$"},
        {"a hang", "read line; exec sleep 600"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The last value limits the wait for an answer to half a second, which the log reports as
        // "0.50s". The idle time is far longer, so it plays no part.
        WarmReader reader({"/bin/sh", {"-c", row.script}, 30'000ms, 500ms});
        const ReaderProtocol::Answer answer = reader.read(Request{snap, 1, "device-1", key, false});
        EXPECT_FALSE(answer.reading.has_value());
        EXPECT_EQ(answer.message, ReaderProtocol::failedReading);
        EXPECT_FALSE(reader.process().has_value()) << "the failed process is gone";
    }
    const std::string text = log();
    EXPECT_NE(text.find("reader process failed: answered in a form we do not read"), std::string::npos) << text;
    EXPECT_NE(text.find("reader process failed: answered more than it was asked"), std::string::npos) << text;
    EXPECT_NE(text.find("reader process failed: ended by signal 11"), std::string::npos) << text;
    EXPECT_NE(text.find("reader process failed: no answer within 0.50s"), std::string::npos) << text;
    EXPECT_EQ(text.find(key), std::string::npos) << text;
}

// A snap made while the last one is still being read does not wait for that
// reading: it goes to a process of its own, which ends once it has answered,
// while the busy one finishes its own reading and stays for the next snap.
// The first stand-in holds its answer until the test lets it go.
TEST_F(ReaderProcess, ASnapWhileTheProcessIsBusyIsReadByAnotherAtOnce) {
    struct Case {
        std::string name;
        std::string second;  // what the second process does with its request
        // True if the second process sends a message, false if its reading fails.
        bool answers;
    };
    const std::vector<Case> cases = {
        {"an answer", R"(echo "{\"message\": \"$$ ${OPENAI_API_KEY:-none}\"}"; cat >/dev/null)", true},
        {"a crash", "kill -SEGV $$", false},
    };
    const fs::path marks = home.path() / "marks";
    const Request request{snap, 1, "device-1", key, false};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both rows use the same directory. A "first" left by the earlier row would send the new
        // first process down the second one's branch, and a "release" would let it go at once.
        fs::remove_all(marks);
        fs::create_directories(marks);
        const std::string first = (marks / "first").string(), release = (marks / "release").string();
        // mkdir succeeds for one process only, so it settles which is first without a race. The
        // winner polls for the release file and then answers with its own id; the loser does what
        // the row says.
        const std::string script = "read line; if mkdir '" + first + "' 2>/dev/null; then while [ ! -e '" + release +
                                   R"(' ]; do sleep 0.05; done; echo "{\"message\": \"$$\"}"; cat >/dev/null; else )" +
                                   row.second + "; fi";
        // The time limit only ends a run where the second waits for the first.
        WarmReader reader({"/bin/sh", {"-c", script}, 30'000ms, 20'000ms});
        auto held = std::async(std::launch::async, [&] { return reader.read(request); });
        // The directory appears only after the script has read its request line, so from here on
        // the process is known to be busy.
        ASSERT_TRUE(eventually([&] { return fs::exists(first); })) << "the first process has its request";
        const pid_t busy = reader.process().value();

        const ReaderProtocol::Answer second = reader.read(request);
        // Sampled before the release file is made. A wait of zero only asks for the state: timeout
        // means the first reading has not returned.
        const bool stillHeld = held.wait_for(0s) == std::future_status::timeout;
        EXPECT_TRUE(stillHeld) << "the second was answered while the first is still held";
        EXPECT_FALSE(second.reading.has_value());
        if (row.answers) {
            const size_t space = second.message.find(' ');
            ASSERT_NE(space, std::string::npos) << second.message;
            const pid_t other = static_cast<pid_t>(std::stol(second.message.substr(0, space)));
            EXPECT_NE(other, busy) << "another process answered";
            EXPECT_EQ(second.message.substr(space + 1), "none") << "the key stays out of its environment";
            // Checked at once and not through eventually(), so read() must not return before the
            // extra process has ended.
            EXPECT_TRUE(processEnded(other)) << "it ended once it had answered";
        } else {
            EXPECT_EQ(second.message, ReaderProtocol::failedReading);
            EXPECT_NE(log().find("reader process failed: ended by signal 11"), std::string::npos) << log();
        }
        // An empty optional never equals an id, so this also fails if there is no warm process at
        // all.
        EXPECT_EQ(reader.process(), busy) << "the busy process is still the warm one";

        // Making the file is what frees the first process. It has to come before held.get(), which
        // would otherwise wait until the time limit.
        std::ofstream(release).close();
        EXPECT_EQ(held.get().message, std::to_string(busy)) << "the first gets its own reading";
        EXPECT_EQ(reader.process(), busy) << "and its process stays for the next snap";
        EXPECT_EQ(reader.starts(), 2u);
    }
    EXPECT_EQ(log().find(key), std::string::npos) << log();
}

// Talks to the program over a bare socket pair, without WarmReader, because the reader would only
// send well-formed requests. This one lacks fields the protocol requires but carries a key, which
// must not turn up in the log.
TEST_F(ReaderProcess, ARequestNotOfOursIsAnsweredAndNotQuoted) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    Child child = start({.program = settings().program, .input = Stream::to(theirs.get()), .output = Stream::to(theirs.get())});
    // With this copy open, the socket would not report its end when the child goes, and the loop
    // below could block for ever.
    theirs.close();
    const std::string request = R"({"snap": ")" + snap + R"(", "key": ")" + key + "\"}\n";
    ASSERT_TRUE(writeAll(ours.get(), request.data(), request.size()));
    std::string reply;
    // Reads a byte at a time up to the newline, which is not kept. A child that ends early makes
    // read return 0 and leaves a short reply for the check below to report.
    char byte = 0;
    while (::read(ours.get(), &byte, 1) == 1 && byte != '\n') reply.push_back(byte);
    const auto answer = ReaderProtocol::answer(reply);
    ASSERT_TRUE(answer.has_value()) << reply;
    EXPECT_EQ(answer->message, ReaderProtocol::failedReading);
    // Closing our end is what the child sees as the end of its input; waiting for it before this
    // would not finish.
    ours.close();
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the end of its input ends it";
    EXPECT_NE(log().find("reader: a request in a form we do not read"), std::string::npos) << log();
    EXPECT_EQ(log().find(key), std::string::npos) << log();
}

TEST_F(ReaderProcess, EndsAfterItsIdleTimeAndWithItsOwner) {
    // Kept outside the block so that the id is still at hand after the reader is destroyed.
    std::optional<pid_t> released;
    {
        WarmReader reader(settings(200ms));
        reader.warm();
        ASSERT_TRUE(eventually([&] { return reader.process().has_value(); }));
        released = reader.process();
        ASSERT_TRUE(eventually([&] { return !reader.process().has_value(); })) << "let go when idle";
        // Letting go of the process and its actual end need not fall together, hence the second
        // wait.
        EXPECT_TRUE(eventually([&] { return processEnded(*released); }));

        // A later snap starts a new one, which goes with its owner.
        reader.warm();
        ASSERT_TRUE(eventually([&] { return reader.process().has_value(); }));
        released = reader.process();
        EXPECT_EQ(reader.starts(), 2u);
    }
    // No waiting here: the reader's destructor must have seen its process end before it returned.
    EXPECT_TRUE(processEnded(*released)) << "no reader outlives its owner";
}

// The holder program plays the agent. Told "wait" it stays until killed; told "quit" it returns
// from main, so both an abrupt and an orderly end are covered.
TEST_F(ReaderProcess, EndsWithTheAgent) {
    for (const std::string how : {"killed", "quits"}) {
        SCOPED_TRACE(how);
        Child agent = start({.program = ZELKO_READER_HOLDER,
                             .arguments = {how == "killed" ? "wait" : "quit"},
                             .output = Stream::captured()});
        // The holder prints the id once its reader runs. If it gives up before that, its output
        // closes and the line stays empty.
        std::string line;
        char byte = 0;
        while (::read(agent.output(), &byte, 1) == 1 && byte != '\n') line.push_back(byte);
        ASSERT_FALSE(line.empty()) << "the agent printed its reader";
        const pid_t reader = static_cast<pid_t>(std::stol(line));
        EXPECT_FALSE(processEnded(reader));
        // SIGKILL cannot be caught, so no cleanup of the agent's runs and the reader has to end
        // without being told.
        if (how == "killed") ::kill(agent.id(), SIGKILL);
        agent.wait();
        // The reader was not started by this test, so it cannot be waited for as a child and is
        // polled instead.
        EXPECT_TRUE(eventually([&] { return processEnded(reader); })) << "the reader ended with the agent";
    }
}

}  // namespace
}  // namespace zelko
