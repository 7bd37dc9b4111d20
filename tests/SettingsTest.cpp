/*
 * Checks the JSON settings store, the desktop autostart entry and the directory lookup against
 * real files and environment variables. Each test creates its ScratchHome before it asks for a
 * path, because the default paths are expected to lie below that home. Writes are then checked
 * from the outside: through a second store on the same path, through the raw text of the entry, or
 * by whether the file exists.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/Directories.h"
#include "system/Autostart.h"
#include "system/SettingsFile.h"
#include "support/Support.h"

namespace zelko {
namespace {

using platform::Autostart;
using platform::SettingsFile;

TEST(SettingsFile, LivesInTheXdgConfigFolderAndKeepsEveryKey) {
    test::ScratchHome home;
    EXPECT_EQ(SettingsFile::defaultPath(), (home.path() / ".config/zelko/settings.json").string());
    SettingsFile settings(SettingsFile::defaultPath());
    EXPECT_EQ(settings.get("loginAsked"), std::nullopt);
    settings.set("loginAsked", true);
    settings.set("deviceID", "0d6c8f3e-1111-4222-8333-444455556666");
    // A second store on the same file, as another process would see it.
    SettingsFile other(SettingsFile::defaultPath());
    EXPECT_EQ(other.get("loginAsked"), nlohmann::json(true));
    EXPECT_EQ(other.get("deviceID"), nlohmann::json("0d6c8f3e-1111-4222-8333-444455556666"));
}

// The text breaks off after an opening brace, so it can't be parsed. Reading must give nullopt
// instead of throwing, and set() must not be stopped by the contents it is about to replace.
TEST(SettingsFile, DamagedFileReadsAsEmptyAndIsRepairedByTheNextWrite) {
    test::ScratchHome home;
    test::writeFile(SettingsFile::defaultPath(), "{not json");
    SettingsFile settings(SettingsFile::defaultPath());
    EXPECT_EQ(settings.get("loginAsked"), std::nullopt);
    settings.set("loginAsked", false);
    EXPECT_EQ(settings.get("loginAsked"), nlohmann::json(false));
}

TEST(SettingsFile, WritersOnManyThreadsLoseNoKey) {
    test::ScratchHome home;
    {
        // The closing brace of this block destroys the vector, and each jthread joins as it goes.
        // Without the block the checks below would run while keys were still being written.
        std::vector<std::jthread> writers;
        for (int thread = 0; thread < 4; ++thread)
            writers.emplace_back([thread] {
                // Separate objects, as separate processes would have.
                SettingsFile settings(SettingsFile::defaultPath());
                // The names never repeat across threads, for example key2-7 for thread 2 and index
                // 7, so all 100 keys must survive. One goes missing if a store writes back an
                // older view of the file over another store's key.
                for (int index = 0; index < 25; ++index)
                    settings.set("key" + std::to_string(thread) + "-" + std::to_string(index), index);
            });
    }
    SettingsFile settings(SettingsFile::defaultPath());
    for (int thread = 0; thread < 4; ++thread)
        for (int index = 0; index < 25; ++index)
            EXPECT_EQ(settings.get("key" + std::to_string(thread) + "-" + std::to_string(index)), nlohmann::json(index));
}

TEST(Autostart, EnableWritesAnAutostartEntryAndDisableRemovesIt) {
    test::ScratchHome home;
    const std::string path = Autostart::defaultPath();
    EXPECT_EQ(path, (home.path() / ".config/autostart/zelko.desktop").string());
    // The space in the path tells the two lines apart: Exec is a command line and needs quotes
    // around it, TryExec is a bare path and has none.
    const Autostart item(path, "/opt/my apps/zelko");
    EXPECT_FALSE(item.enabled());
    item.enable();
    EXPECT_TRUE(item.enabled());
    const std::string text = test::readFile(path);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/my apps/zelko\"\n"), std::string::npos);
    EXPECT_NE(text.find("TryExec=/opt/my apps/zelko\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    item.disable();
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(std::filesystem::exists(path));
    // The entry is already gone here, so disabling twice must count as success.
    EXPECT_NO_THROW(item.disable());
    // A folder in the way of the entry is the system's error, passed on.
    std::filesystem::create_directories(path + "/blocked");
    EXPECT_THROW(item.enable(), std::filesystem::filesystem_error);
}

TEST(Autostart, HiddenEntryCountsAsOffAndExecIsEscaped) {
    test::ScratchHome home;
    test::writeFile(Autostart::defaultPath(), "[Desktop Entry]\nExec=zelko\nHidden=true\n");
    EXPECT_FALSE(Autostart(Autostart::defaultPath(), "zelko").enabled());
    // Two layers of escaping meet in Exec. Quoting puts one backslash before a quote, dollar or
    // backslash, then the string rule of desktop files doubles each backslash. A quote thus ends
    // up behind two backslashes and a single backslash becomes four, while a percent sign is
    // doubled because it starts a field code.
    EXPECT_NE(Autostart::entryText("/a\"b$c%d\\e").find("Exec=\"/a\\\\\"b\\\\$c%%d\\\\\\\\e\"\n"), std::string::npos);
    // TryExec is a plain string: only the backslash is escaped there.
    EXPECT_NE(Autostart::entryText("/a\"b$c%d\\e").find("TryExec=/a\"b$c%d\\\\e\n"), std::string::npos);
}

// A package upgrade or removal replaces the running program's file: the
// kernel then marks the executable's path, and autostart must still
// name the installed program.
TEST(Directories, ExecutableWithoutTheKernelsDeletedMark) {
    test::ScratchHome home;
    const std::string program = (home.path() / "zelko").string();
    // No file of the marked name exists in the new home, so the ending is taken for the mark.
    EXPECT_EQ(Directories::withoutDeletedMark(program + " (deleted)"), program);
    EXPECT_EQ(Directories::withoutDeletedMark(program), program);
    // Cutting the mark off here would leave an empty path.
    EXPECT_EQ(Directories::withoutDeletedMark(" (deleted)"), " (deleted)");
    // A file whose name really ends that way is left as it is.
    test::writeFile(program + " (deleted)", "");
    EXPECT_EQ(Directories::withoutDeletedMark(program + " (deleted)"), program + " (deleted)");
    EXPECT_EQ(Directories::executable().find(" (deleted)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Directories::executable()));
}

TEST(Directories, FollowTheEnvironment) {
    test::ScratchHome home;
    EXPECT_EQ(Directories::home(), home.path().string());
    EXPECT_EQ(Directories::temporary(), (home.path() / "tmp").string());
    // The XDG rules accept absolute paths only, so a relative value is ignored and the folder
    // falls back to .config below HOME.
    test::ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(Directories::config(), home.path().string() + "/.config");
    test::ScopedEnvironment slash("HOME", home.path().string() + "/");
    EXPECT_EQ(Directories::home(), home.path().string());
}

}  // namespace
}  // namespace zelko
