/*
 * Checks how a log line is built, where the log file lives, and what happens when folders are
 * missing, locked or written to by several threads at once. The file tests work in a scratch home,
 * write through log() and read the file back, cutting off the time stamp where only the message
 * matters. A last test covers how errors are worded for the user and for the log, since both
 * wordings come from the same exception.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "support/Support.h"

namespace zelko {
namespace {

using test::lines;
using test::readFile;

// Passing the time in makes the whole line predictable. An empty message still keeps the space
// after the stamp, and a line feed inside a message is written as it is, so one message can take
// up two lines of the file.
TEST(Log, LineHasUtcStampSpaceMessageAndLineFeed) {
    // 2026-03-04 05:06:07 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
    EXPECT_EQ(Log::line("hello: world", when), "2026-03-04 05:06:07 +0000 hello: world\n");
    EXPECT_EQ(Log::line("", when), "2026-03-04 05:06:07 +0000 \n");
    EXPECT_EQ(Log::line("two\nlines", when), "2026-03-04 05:06:07 +0000 two\nlines\n");
}

TEST(Log, FirstCallCreatesTheFileWithOneLineAndLaterCallsAppend) {
    test::ScratchHome home;
    const auto path = home.enableLog();
    log("first");
    const std::string afterFirst = readFile(path);
    // regex_match has to cover the whole file, so this also proves that the first call wrote one
    // line and nothing else.
    EXPECT_TRUE(std::regex_match(afterFirst, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 first\n)")))
        << afterFirst;
    log("second");
    const std::string afterSecond = readFile(path);
    // The old content must still be there byte for byte at the start, which shows that the second
    // call added to the file and did not write it anew.
    EXPECT_EQ(afterSecond.substr(0, afterFirst.size()), afterFirst);
    EXPECT_EQ(test::withoutStamp(lines(afterSecond).at(1)), "second");
    // No temporary file is left next to the log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(Log, LivesInTheXdgStateFolder) {
    test::ScratchHome home;
    struct Case {
        std::optional<std::string> stateHome;
        std::filesystem::path expected;
    };
    // An unset, an empty and a relative value all lead to the same default under the home folder;
    // only the absolute path in the last row moves the log.
    const std::vector<Case> cases = {
        {std::nullopt, home.path() / ".local/state/zelko/zelko.log"},
        {"", home.path() / ".local/state/zelko/zelko.log"},
        // The XDG rules ignore a relative path.
        {"relative/state", home.path() / ".local/state/zelko/zelko.log"},
        {(home.path() / "elsewhere/").string(), home.path() / "elsewhere/zelko/zelko.log"},
    };
    for (const Case& row : cases) {
        const test::ScopedEnvironment state("XDG_STATE_HOME", row.stateHome);
        EXPECT_EQ(Log::pathFor(Directories::state()), row.expected.string()) << row.stateHome.value_or("(unset)");
        log("here");
        // The first three rows write to one file, so the line just logged is the last one and not
        // the first.
        EXPECT_EQ(test::withoutStamp(lines(readFile(row.expected)).back()), "here") << row.expected;
    }
}

TEST(Log, MissingFoldersAreMadeForTheUserAlone) {
    test::ScratchHome home;
    const auto path = home.logPath();
    ASSERT_FALSE(std::filesystem::exists(home.path() / ".local"));
    // With a umask of 0 a folder made with the usual open mode would stay open to everyone, so the
    // check below passes only if the code asks for owner-only access itself.
    const mode_t previous = ::umask(0);  // the modes must not depend on the umask
    log("first line");
    ::umask(previous);
    EXPECT_EQ(test::withoutStamp(lines(readFile(path)).at(0)), "first line");
    for (const auto& folder : {home.path() / ".local", home.path() / ".local/state", path.parent_path()})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
    // A folder that exists keeps its mode.
    const test::ScratchHome other;
    // Prepared with read and enter rights for the group (0750) before the first log call, so that
    // a tightened mode would show as lost group bits.
    std::filesystem::create_directories(other.path() / ".local/state");
    std::filesystem::permissions(other.path() / ".local/state", std::filesystem::perms::owner_all |
                                                                   std::filesystem::perms::group_read |
                                                                   std::filesystem::perms::group_exec);
    log("second home");
    EXPECT_EQ(std::filesystem::status(other.path() / ".local/state").permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    EXPECT_TRUE(std::filesystem::exists(other.logPath()));
}

TEST(Log, UnwritableFolderNeverFailsTheCaller) {
    test::ScratchHome home;
    const auto path = home.enableLog();
    std::filesystem::create_directories(path.parent_path());
    // Without the write right no file can be created in the folder. The rights come back before
    // the check, so that the folder can be read and removed.
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_NO_THROW(log("dropped"));
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);
    // Root ignores folder permissions, so only check that nothing broke.
    if (std::filesystem::exists(path)) {
        EXPECT_EQ(test::withoutStamp(lines(readFile(path)).at(0)), "dropped");
    }
}

TEST(Log, ConcurrentWritersNeverLoseOrTearALine) {
    test::ScratchHome home;
    const auto path = home.enableLog();
    constexpr int threads = 8, perThread = 500;
    {
        // The inner block matters: each jthread joins when the vector is destroyed, so all writers
        // are done before the file is read.
        std::vector<std::jthread> writers;
        for (int thread = 0; thread < threads; ++thread)
            writers.emplace_back([thread] {
                for (int index = 0; index < perThread; ++index)
                    log("writer " + std::to_string(thread) + " line " + std::to_string(index) +
                        std::string(40, 'x'));
            });
    }
    const auto written = lines(readFile(path));
    // 8 threads with 500 lines each make 4000; a lost line lowers the count, and a torn one fails
    // the pattern below.
    ASSERT_EQ(written.size(), static_cast<size_t>(threads * perThread));
    std::set<std::string> seen;
    const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 writer \d line \d+x{40})");
    for (const auto& line : written) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        // Writer and index make each message unique, so as many distinct messages as lines means
        // that none was written twice.
        seen.insert(test::withoutStamp(line));
    }
    EXPECT_EQ(seen.size(), written.size());
}

TEST(Fail, ShowsItsTextUnchangedAndLogsAsMsg) {
    const Fail fail("Could not read the snap");
    EXPECT_STREQ(fail.what(), "Could not read the snap");
    EXPECT_EQ(localizedDescription(fail), "Could not read the snap");
    // The log wraps a Fail's text in msg("..."), which sets it apart from other errors, whose text
    // is logged bare. The exception_ptr forms must give the same wording as the direct ones.
    EXPECT_EQ(fullDescription(fail), "msg(\"Could not read the snap\")");
    const std::runtime_error other("connection refused");
    EXPECT_EQ(fullDescription(other), "connection refused");
    EXPECT_EQ(fullDescription(std::make_exception_ptr(fail)), "msg(\"Could not read the snap\")");
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(other)), "connection refused");
}

}  // namespace
}  // namespace zelko
