// What the user's key and snaps must never reach: the key stays out of the
// log, out of every child's arguments and environment; children get their
// arguments without a shell in between; the files we leave in the temporary
// directory are the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "support/FakeHttpServer.h"
#include "support/OcrImages.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"
#include "support/Support.h"
#include "readers/ReadingPipeline.h"
#include "support/FakePlatform.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using test::readFile;

constexpr const char* key = "sk-proj-SecretOnlyTheUserMayKnow0123456789";

unsigned modeOf(const fs::path& path) {
    struct stat information {};
    if (::stat(path.c_str(), &information) != 0) return 0;
    return information.st_mode & 07777;
}

// Every reader fails over to the next with the key in play: OpenAI refuses
// both models, the server is down, and a stand-in OCR engine records how it
// was started before the loopback translator answers.
TEST(Security, TheKeyReachesOnlyTheOpenAIRequest) {
    test::ScratchHome home;
    home.enableLog();
    std::vector<std::string> authorizations;
    std::mutex lock;
    test::FakeHttpServer server([&](const test::Received& request) {
        if (request.target == "/v1/chat/completions") {
            std::lock_guard guard(lock);
            authorizations.push_back(request.header("Authorization").value_or(""));
            return test::Reply::json(R"({"error":{"message":"overloaded"}})", 500);
        }
        if (request.target == "/api/zelko") return test::Reply::text("Bad gateway", 502);
        return test::Reply::json(R"([[["Peace","שלום"]],null,"iw"])");
    });
    test::ScopedEnvironment environmentKey("OPENAI_API_KEY", key);
    test::ScopedEnvironment openai("OPENAI_BASE_URL", server.url("/v1"));
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment translator("ZELKO_TRANSLATE_BASE_URL", server.url());

    // A snap whose name a shell would take apart and run.
    const fs::path folder = home.path() / "it's $(touch pwned); `touch pwned2` & a";
    fs::create_directories(folder);
    const fs::path snap = folder / "snap; touch pwned3.png";
    test::startImages();
    test::textCard("שלום", 40, {0, 0, 0}, {255, 255, 255}, 16).write_to_file(snap.c_str());

    const fs::path engine = home.path() / "engine";
    test::writeFile(engine, "#!/bin/sh\n"
                            "folder=$(dirname \"$0\")\n"
                            "printf '%s\\n' \"$@\" > \"$folder/arguments\"\n"
                            "env > \"$folder/environment\"\n"
                            "stat -c %a \"$1\" > \"$folder/mode\"\n"
                            "echo 'שלום עולם'\n");
    fs::permissions(engine, fs::perms::owner_all);

    platform::FakePlatform platform;
    Pipeline::Readers readers = Pipeline::Readers::real(platform);
    readers.ocrAvailable = [] { return true; };
    readers.ocr = [&](const std::string& png, double pixelsPerPoint) {
        return OCR::readWith(engine.string(), png, pixelsPerPoint);
    };
    const Reading reading = Pipeline::reading(readers, snap.string(), 2);
    EXPECT_EQ(reading.items.at(0).english, "Peace");

    // The key went where it belongs, and nowhere else.
    EXPECT_EQ(authorizations, std::vector<std::string>(2, std::string("Bearer ") + key));
    const std::string log = readFile(home.logPath());
    EXPECT_NE(log.find("ai gpt"), std::string::npos) << log;  // the refusals are logged...
    EXPECT_EQ(log.find(key), std::string::npos) << log;       // ...without the key
    const std::string environment = readFile(home.path() / "environment");
    EXPECT_NE(environment.find("ZELKO_ENDPOINT="), std::string::npos);  // the environment was recorded
    EXPECT_EQ(environment.find(key), std::string::npos);
    EXPECT_EQ(environment.find("OPENAI_API_KEY"), std::string::npos);

    // The engine got the prepared copy's name as one argument, untouched.
    const auto arguments = test::lines(readFile(home.path() / "arguments"));
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[0], (folder / "snap; touch pwned3.bw.png").string());
    for (const auto& argument : arguments) EXPECT_EQ(argument.find(key), std::string::npos);
    for (const char* planted : {"pwned", "pwned2", "pwned3.png"}) {
        EXPECT_FALSE(fs::exists(home.path() / planted)) << planted;
        EXPECT_FALSE(fs::exists(folder / planted)) << planted;
        EXPECT_FALSE(fs::exists(fs::current_path() / planted)) << planted;
    }
    EXPECT_EQ(test::lines(readFile(home.path() / "mode")), std::vector<std::string>{"600"});
    EXPECT_FALSE(fs::exists(folder / "snap; touch pwned3.bw.png"));
}

TEST(Security, PrivateFilesReplaceWhatWasThereWithoutFollowingIt) {
    test::ScratchHome home;
    const fs::path target = home.path() / "elsewhere";
    test::writeFile(target, "someone else's");
    const fs::path planted = home.path() / "copy.png";
    fs::create_symlink(target, planted);
    const fs::path source = home.path() / "source.png";
    test::writeFile(source, "snap bytes");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    PrivateFile::copy(source.string(), planted.string());
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(readFile(planted), "snap bytes");
    EXPECT_EQ(modeOf(planted), 0600u);
    EXPECT_EQ(readFile(target), "someone else's");

    // Under a permissive umask the prepared copy is still private.
    const mode_t previous = ::umask(0);
    test::startImages();
    test::textCard("שלום", 40, {0, 0, 0}, {255, 255, 255}, 16).write_to_file(source.c_str());
    OCR::binarize(source.string(), (home.path() / "source.bw.png").string(), 1);
    ::umask(previous);
    EXPECT_EQ(modeOf(home.path() / "source.bw.png"), 0600u);
    // A copy that fails leaves nothing at the destination, not the old file.
    EXPECT_THROW(PrivateFile::copy((home.path() / "missing").string(), planted.string()), std::system_error);
    EXPECT_FALSE(fs::exists(planted));
}

TEST(Security, AFolderOfOurOwnIsTrustedOnlyWhenNoOneElseCanEnterIt) {
    test::ScratchHome home;
    const mode_t previous = ::umask(0);
    const bool made = PrivateFile::ownFolder((home.path() / "made").string());
    ::umask(previous);
    EXPECT_TRUE(made);
    EXPECT_EQ(modeOf(home.path() / "made"), 0700u);
    EXPECT_TRUE(PrivateFile::ownFolder((home.path() / "made").string()));  // again, as the next start finds it

    fs::create_directory(home.path() / "open");
    fs::permissions(home.path() / "open", fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_FALSE(PrivateFile::ownFolder((home.path() / "open").string()));
    // A link planted at the name is not followed, even to a private folder.
    fs::create_directory_symlink(home.path() / "made", home.path() / "planted");
    EXPECT_FALSE(PrivateFile::ownFolder((home.path() / "planted").string()));
    test::writeFile(home.path() / "file", "not a folder");
    EXPECT_FALSE(PrivateFile::ownFolder((home.path() / "file").string()));
    // Only root can give a folder away to test the owner's part.
    if (::getuid() == 0) {
        fs::create_directory(home.path() / "theirs");
        fs::permissions(home.path() / "theirs", fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown((home.path() / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(PrivateFile::ownFolder((home.path() / "theirs").string()));
    }
}

}  // namespace
}  // namespace zelko
