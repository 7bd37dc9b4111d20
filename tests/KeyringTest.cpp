// The agent's secrets through its keyring helper (zelko-keyring): against the
// real Secret Service of the test session (an unlocked GNOME Keyring), and
// with stand-ins for a helper that is missing, fails or spies on what it is
// given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Names.h"
#include "support/Support.h"
#include "system/Keyring.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;
using platform::Keyring;
using Found = Keyring::Found;

const std::string service = "Zelko-test", account = "helper";

// A secret as a readable label for a failure message.
std::string shown(const std::string& secret) {
    std::string result;
    for (const char byte : secret.substr(0, 40)) {
        if (byte >= 0x20 && byte < 0x7f) result += byte;
        else result += "\\x" + std::to_string(static_cast<unsigned char>(byte));
    }
    return result + (secret.size() > 40 ? "… (" + std::to_string(secret.size()) + " bytes)" : "");
}

// A shell script standing in for the helper.
fs::path script(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class KeyringHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(Keyring::installedProgram())) << "zelko-keyring is built into libexec/zelko beside bin/";
        keyring.clear(service, account);
    }
    void TearDown() override { keyring.clear(service, account); }
    Keyring keyring{Keyring::installedProgram()};
};

TEST_F(KeyringHelper, StoresFindsReadsAndClearsEverySecretByteForByte) {
    EXPECT_EQ(keyring.find(service, account), Found::absent);
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    const std::vector<std::string> secrets = {
        "sk-first",
        "line one\nline two\n",
        "  padded\t ",
        "ключ מפתח 🔑",
        "$(touch /tmp/zelko-owned) `id`; 'single' \"double\" \\",
        // More than a pipe holds at once, both ways.
        std::string(100000, 'k') + "end",
    };
    for (const std::string& secret : secrets) {
        keyring.store(service, account, secret);
        EXPECT_EQ(keyring.find(service, account), Found::unlocked) << shown(secret);
        EXPECT_TRUE(keyring.exists(service, account)) << shown(secret);
        EXPECT_EQ(keyring.read(service, account), secret) << shown(secret);
    }
    EXPECT_EQ(keyring.find(service, "someone-else"), Found::absent);
    EXPECT_EQ(keyring.read(service, "someone-else"), std::nullopt);
    keyring.clear(service, account);
    EXPECT_EQ(keyring.find(service, account), Found::absent);
    EXPECT_FALSE(keyring.exists(service, account));
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    // Clearing what is not there is no failure.
    EXPECT_NO_THROW(keyring.clear(service, account));
}

// The keyring keeps text up to its first NUL, and a lookup gives back only
// UTF-8: such a secret is refused with the reason, and nothing (not even the
// part before the NUL) is stored.
TEST_F(KeyringHelper, RefusesASecretItCouldNotGiveBackAsGiven) {
    for (const std::string& secret : {std::string("sk-\0hidden", 10), std::string("\0", 1), std::string("sk-\xff\xfe")}) {
        try {
            keyring.store(service, account, secret);
            ADD_FAILURE() << "stored " << shown(secret);
        } catch (const Keyring::Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The secret is not text the keyring can keep: it must be UTF-8 without NUL characters.");
        }
        EXPECT_EQ(keyring.find(service, account), Found::absent) << shown(secret);
    }
}

// Other users' processes may read a process's command line and environment;
// the log and standard error may be read by whoever looks into a problem.
TEST_F(KeyringHelper, TheSecretCrossesOnlyTheHelpersPipes) {
    test::ScratchHome home;
    home.enableLog();
    const fs::path folder = home.path();
    const fs::path spy = script(folder, "spy",
                                "tr '\\0' '\\n' </proc/$$/cmdline >>'" + (folder / "arguments").string() + "'\n"
                                "tr '\\0' '\\n' </proc/$$/environ >>'" + (folder / "environment").string() + "'\n"
                                "exec '" + Keyring::installedProgram() + "' \"$@\" 2>>'" +
                                (folder / "errors").string() + "'");
    Keyring spied(spy.string());
    const std::string secret = "sk-spied-7f3a9c";
    spied.store(service, account, secret);
    EXPECT_EQ(spied.read(service, account), secret);
    EXPECT_EQ(spied.find(service, account), Found::unlocked);
    spied.clear(service, account);
    try {
        spied.store(service, account, secret + std::string("\0", 1));
        ADD_FAILURE() << "a secret with a NUL was stored";
    } catch (const Keyring::Error&) {
    }

    const std::string arguments = test::readFile(folder / "arguments");
    for (const char* operation : {"store", "read", "find", "clear"})
        EXPECT_NE(arguments.find(std::string(operation) + "\n" + service + "\n" + account + "\n"), std::string::npos)
            << "the helper never ran " << operation << ":\n" << arguments;
    EXPECT_EQ(arguments.find(secret), std::string::npos) << arguments;
    EXPECT_EQ(test::readFile(folder / "environment").find(secret), std::string::npos);
    EXPECT_EQ(test::readFile(folder / "errors").find(secret), std::string::npos);
    EXPECT_EQ(test::readFile(home.logPath()).find(secret), std::string::npos);
}

// Without a Secret Service the helper's failures are the keyring's own: the
// lookups read as none, the changes fail with the keyring's words.
TEST(KeyringHelperWithoutService, ReadsAsNoneAndChangesFailWithTheKeyringsWords) {
    test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    test::ScratchHome home;
    home.enableLog();
    Keyring keyring(Keyring::installedProgram());
    EXPECT_EQ(keyring.find(service, account), Found::absent);
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    for (const bool storing : {true, false}) {
        try {
            if (storing) keyring.store(service, account, "sk-lost");
            else keyring.clear(service, account);
            ADD_FAILURE() << "a change without a keyring reported success";
        } catch (const Keyring::Error& error) {
            EXPECT_EQ(std::string(error.what()), "Could not connect: No such file or directory");
        }
    }
    // The helper answered: nothing of it to report.
    EXPECT_TRUE(home.logLines().empty());
}

// A helper that is missing, crashes or fails without a word: the lookups read
// as none and say why in the log; the changes fail with the reason.
TEST(KeyringHelperBroken, LookupsReadAsNoneAndChangesFailWithTheReason) {
    test::ScratchHome home;
    home.enableLog();
    struct Case {
        std::string name;
        std::string body;  // empty: no program at all
        std::string reason;
    };
    const fs::path missing = home.path() / "missing" / "zelko-keyring";
    const std::vector<Case> cases = {
        {"missing", "", "The keyring helper could not be run: " + missing.string() + ": No such file or directory"},
        {"crashing", "cat >/dev/null; kill -KILL $$", "The keyring helper ended on signal 9 before it answered."},
        {"silent", "exit 5", "The keyring helper failed with exit status 5."},
    };
    for (const Case& row : cases) {
        const fs::path program = row.body.empty() ? missing : script(home.path(), row.name, row.body);
        Keyring keyring(program.string());
        const auto before = home.logLines().size();
        EXPECT_EQ(keyring.find(service, account), Found::absent) << row.name;
        EXPECT_FALSE(keyring.exists(service, account)) << row.name;
        EXPECT_EQ(keyring.read(service, account), std::nullopt) << row.name;
        const auto lines = home.logLines();
        ASSERT_GT(lines.size(), before) << row.name;
        for (auto line = lines.begin() + static_cast<long>(before); line != lines.end(); ++line)
            EXPECT_EQ(*line, Names::LogLine::keyringHelper + row.reason) << row.name;
        for (const bool storing : {true, false}) {
            try {
                if (storing) keyring.store(service, account, "sk-new");
                else keyring.clear(service, account);
                ADD_FAILURE() << row.name << ": a change reported success";
            } catch (const Keyring::Error& error) {
                EXPECT_EQ(std::string(error.what()), row.reason) << row.name;
            }
        }
    }
    // A helper that refuses a change gives its words as they are.
    Keyring refusing(script(home.path(), "refusing", "cat >/dev/null; echo 'The keyring was not unlocked.'; exit 1").string());
    try {
        refusing.store(service, account, "sk-new");
        ADD_FAILURE() << "a refused change reported success";
    } catch (const Keyring::Error& error) {
        EXPECT_EQ(std::string(error.what()), "The keyring was not unlocked.");
    }
}

// A lookup whose unlock prompt was dismissed leaves the item locked: later
// lookups do not ask again while it stays locked, and ask once it is not.
TEST(KeyringHelperBroken, ADismissedUnlockIsNotAskedAgainWhileTheItemStaysLocked) {
    test::ScratchHome home;
    const fs::path folder = home.path();
    // Says what the file "state" holds for find, and counts the reads, each
    // of which is dismissed.
    Keyring keyring(script(folder, "locked",
                           "cd '" + folder.string() + "'\n"
                           "case $1 in find) cat state ;; read) echo read >>reads; exit 1 ;; esac").string());
    const auto reads = [&] { return test::lines(test::readFile(folder / "reads")).size(); };
    test::writeFile(folder / "state", "locked\n");
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    EXPECT_EQ(reads(), 1u) << "the dismissed prompt was shown again";
    test::writeFile(folder / "state", "unlocked\n");
    EXPECT_EQ(keyring.read(service, account), std::nullopt);
    EXPECT_EQ(reads(), 2u) << "an item no longer locked was not read";
}

}  // namespace
}  // namespace zelko
