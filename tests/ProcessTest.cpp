// Starting a child process: its arguments as given, its streams where asked,
// its exit status, and the programs that cannot start.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/Descriptor.h"
#include "base/Process.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;

// /bin/sh running the script, with the words after it as $1, $2, ...
Command shell(const std::string& script, std::vector<std::string> words = {}) {
    // With -c, the shell takes the first word after the script as $0. The extra "sh" fills that
    // place, since otherwise the first of the words would be missing from "$@".
    std::vector<std::string> arguments = {"-c", script, "sh"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return {.program = "/bin/sh", .arguments = std::move(arguments)};
}

// The status is the raw one from the system, so it must be taken apart with the wait macros. In
// the kill cases the shell sends the signal to itself.
TEST(Process, TellsHowTheChildEnded) {
    const struct {
        std::string script;
        bool exited;
        int value;  // the exit status, or the signal that ended it
    } cases[] = {
        {"exit 0", true, 0},
        {"exit 7", true, 7},
        {"exit 255", true, 255},
        {"kill -TERM $$", false, SIGTERM},
        {"kill -KILL $$", false, SIGKILL},
    };
    for (const auto& [script, exited, value] : cases) {
        SCOPED_TRACE(script);
        Child child = start(shell(script));
        const int status = child.wait();
        // Stops here on a mismatch, because WEXITSTATUS and WTERMSIG mean something only for the
        // matching kind of end.
        ASSERT_EQ(WIFEXITED(status), exited);
        EXPECT_EQ(exited ? WEXITSTATUS(status) : WTERMSIG(status), value);
        // Asked again, it tells the same without waiting.
        EXPECT_EQ(child.wait(), status);
        EXPECT_EQ(child.poll(), status);
    }
}

TEST(Process, PollsWithoutWaitingForAChildStillRunning) {
    int ends[2];
    // Close-on-exec keeps the writing end out of the child. If the child held a copy, its cat
    // would never see the end of its input and the wait below would hang.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    // The child runs until its input ends, which only closing our end does.
    Command command = shell("cat >/dev/null; exit 3");
    command.input = Stream::to(reading.get());
    Child child = start(command);
    reading.close();
    // Cannot race with the child's exit: the writing end is still open here, so cat is still
    // waiting for input.
    EXPECT_EQ(child.poll(), std::nullopt);
    writing.close();
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_EQ(child.poll(), status);
}

// Each argument is printed in brackets, so an empty one shows as [] and a split one would show as
// two. Had a shell handled the words on the way, $HOME, the star and the backquotes would have
// been expanded.
TEST(Process, PassesEveryArgumentVerbatimWithNoShell) {
    const std::vector<std::string> words = {"a b", "", "$HOME", "*", "$(touch pwned)", "`id`;", "שלום"};
    Command command = shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", words);
    command.output = Stream::captured();
    const Child::Finished finished = start(command).finish();
    EXPECT_EQ(finished.output, "[a b][][$HOME][*][$(touch pwned)][`id`;][שלום]");
    EXPECT_EQ(finished.status, 0);
}

// With both streams captured, their text arrives in one string in the order it was written, hence
// "outerr". The exit status of 5 must survive the capture.
TEST(Process, CapturesTheChosenStreams) {
    const struct {
        const char* name;
        Stream output;
        Stream error;
        std::string captured;
    } cases[] = {
        {"output only", Stream::captured(), Stream::discarded(), "out"},
        {"error only", Stream::discarded(), Stream::captured(), "err"},
        {"both", Stream::captured(), Stream::captured(), "outerr"},
    };
    for (const auto& [name, output, error, captured] : cases) {
        SCOPED_TRACE(name);
        Command command = shell("printf out; printf err >&2; exit 5");
        command.output = output;
        command.error = error;
        const Child::Finished finished = start(command).finish();
        EXPECT_EQ(finished.output, captured);
        EXPECT_TRUE(WIFEXITED(finished.status) && WEXITSTATUS(finished.status) == 5);
    }
}

// Three million bytes are far more than a pipe holds. If the parent waited before reading, the
// child would block on a full pipe and neither would finish.
TEST(Process, ReadsALargeOutputToTheEndBeforeWaiting) {
    Command command = shell("head -c 3000000 /dev/zero | tr '\\0' 'a'");
    command.output = Stream::captured();
    EXPECT_EQ(start(command).finish().output, std::string(3000000, 'a'));
}

TEST(Process, ReadsAndWritesFiles) {
    test::ScratchHome scratch(false);
    const fs::path input = scratch.path() / "input";
    const fs::path output = scratch.path() / "output";
    test::writeFile(input, "from the file\n");
    // Longer than what the child writes, so a file that was not emptied first would keep the tail
    // of the old text.
    test::writeFile(output, "an older and much longer content that must go\n");
    Command command = shell("cat; echo more");
    command.input = Stream::file(input.string());
    command.output = Stream::file(output.string(), 0600);
    EXPECT_EQ(start(command).wait(), 0);
    EXPECT_EQ(test::readFile(output), "from the file\nmore\n");

    // A file it creates gets the mode asked for.
    const fs::path created = scratch.path() / "created";
    command.output = Stream::file(created.string(), 0640);
    // The umask would strip bits from the mode of a new file, so it is cleared for the start. It
    // is put back before the checks, because a failed ASSERT leaves the test early.
    const mode_t before = ::umask(0);
    const int status = start(command).wait();
    ::umask(before);
    EXPECT_EQ(status, 0);
    struct stat information {};
    ASSERT_EQ(::stat(created.c_str(), &information), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(information.st_mode & 0777, 0640u);
}

TEST(Process, GivesTheEnvironmentAskedForOrOurs) {
    const test::ScopedEnvironment ours("ZELKO_PROBE", "ours");
    Command command = shell("printf '%s' \"${ZELKO_PROBE-unset}\"");
    command.output = Stream::captured();
    EXPECT_EQ(start(command).finish().output, "ours");
    // A given list replaces the inherited environment instead of adding to it. An empty list
    // therefore differs from no list: the child then lacks the variable, and the shell prints
    // "unset".
    command.environment = std::vector<std::string>{"ZELKO_PROBE=given"};
    EXPECT_EQ(start(command).finish().output, "given");
    command.environment = std::vector<std::string>{};
    EXPECT_EQ(start(command).finish().output, "unset");
}

// Without the search, "sh" is taken as a path from the current directory, where no such program is
// expected.
TEST(Process, SearchesThePathOnlyWhenAsked) {
    Command command{.program = "sh", .arguments = {"-c", "printf found"}, .output = Stream::captured()};
    EXPECT_THROW(start(command), std::system_error);
    command.searchPath = true;
    EXPECT_EQ(start(command).finish().output, "found");
}

// The plain file has a valid script line but no execute permission, and a directory cannot be
// executed at all, so both are refused in the same way.
TEST(Process, AProgramThatCannotStartIsASystemError) {
    test::ScratchHome scratch(false);
    const fs::path plain = scratch.path() / "plain";
    test::writeFile(plain, "#!/bin/sh\necho hello\n");
    const struct {
        fs::path program;
        std::errc error;
    } cases[] = {
        {scratch.path() / "missing", std::errc::no_such_file_or_directory},
        {plain, std::errc::permission_denied},
        {scratch.path(), std::errc::permission_denied},
    };
    for (const auto& [program, error] : cases) {
        SCOPED_TRACE(program.string());
        try {
            // The failure must come out of start itself, as an exception in the parent, and not as
            // an exit status of the child.
            start({.program = program.string(), .output = Stream::captured()});
            ADD_FAILURE() << "it started";
        } catch (const std::system_error& caught) {
            EXPECT_EQ(caught.code(), error);
            EXPECT_NE(std::string(caught.what()).find(program.string()), std::string::npos) << caught.what();
        }
    }
}

}  // namespace
}  // namespace zelko
