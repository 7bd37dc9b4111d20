// How the screenshot tool is started: straight from its argument list (no
// shell to reinterpret a path), without the user's OpenAI key in its
// environment, and with a umask that leaves the snap private. A stand-in
// "maim" first on the search path records what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>

#include "x11/ScreenshotMaim.h"
#include "support/Support.h"
#include "Wait.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;

class ScreenshotTool : public testing::Test {
protected:
    ScreenshotTool()
        : path("PATH", (home.path() / "bin").string() + ":" + std::getenv("PATH")),
          key("OPENAI_API_KEY", "sk-proj-NeverForTheScreenshotTool") {
        fs::create_directories(home.path() / "bin");
        const fs::path tool = home.path() / "bin" / "maim";
        // The last argument is the file to write; it is written the plain way,
        // so its mode is whatever the umask it inherited allows.
        test::writeFile(tool, "#!/bin/sh\n"
                              "printf '%s\\n' \"$@\" > \"$HOME/arguments\"\n"
                              "env > \"$HOME/environment\"\n"
                              "for last in \"$@\"; do :; done\n"
                              "printf 'png' > \"$last\"\n");
        fs::permissions(tool, fs::perms::owner_all);
        previousMask = ::umask(022);
    }
    ~ScreenshotTool() override { ::umask(previousMask); }

    void expectPrivateSnapAndCleanStart(const fs::path& snap, const std::vector<std::string>& expectedArguments) {
        struct stat information {};
        ASSERT_EQ(::stat(snap.c_str(), &information), 0);
        EXPECT_EQ(information.st_mode & 0777, 0600u);
        EXPECT_EQ(test::lines(test::readFile(home.path() / "arguments")), expectedArguments);
        const std::string environment = test::readFile(home.path() / "environment");
        EXPECT_NE(environment.find("HOME="), std::string::npos);
        EXPECT_EQ(environment.find("OPENAI_API_KEY"), std::string::npos);
        EXPECT_EQ(environment.find("NeverForTheScreenshotTool"), std::string::npos);
        for (const fs::path& folder : {home.path(), home.path() / "tmp", fs::current_path()})
            EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
    }

    test::ScratchHome home;
    test::ScopedEnvironment path;
    test::ScopedEnvironment key;
    mode_t previousMask = 0;
};

TEST_F(ScreenshotTool, ARegionRunsWithoutShellKeyOrPublicFile) {
    const fs::path snap = home.path() / "tmp" / "a $(touch pwned); b.png";
    platform::ScreenshotMaim::run({snap.string(), platform::ScreenshotRequest::Kind::region, {10, 20, 30, 40}}, 2);
    expectPrivateSnapAndCleanStart(snap, {"-u", "-g", "60x80+20+40", snap.string()});
}

}  // namespace
}  // namespace zelko
