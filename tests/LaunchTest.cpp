/*
 * Runs the start sequence against a fake platform and a recording shell, then checks the order of
 * its steps, the log lines it writes and what it leaves for later starts. Shell and platform
 * append to one shared call list, so a single comparison covers the order across both. The helpers
 * that word those lines, classify the key and choose the Qt platform are also tested directly, as
 * tables of inputs and results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/FakePlatform.h"
#include "base/Log.h"
#include "support/Support.h"
#include "app/Startup.h"

namespace zelko {
namespace {

using namespace Startup;
using ::testing::StartsWith;

class RecordingShell : public Shell {
public:
    explicit RecordingShell(platform::FakePlatform& platform) : platform_(platform) {}
    void showTrayIcon() override { platform_.calls.push_back("showTrayIcon"); }
    void buildMenu() override { platform_.calls.push_back("buildMenu"); }
    // Runs the job at once on the calling thread, so its effects are complete when start returns
    // and the tests can read the log without waiting.
    void offMainThread(std::function<void()> job) override {
        platform_.calls.push_back("offMainThread");
        job();
    }

private:
    platform::FakePlatform& platform_;
};

class NormalStartTest : public ::testing::Test {
protected:
    test::ScratchHome home;
    test::ScopedEnvironment noKey{"OPENAI_API_KEY", std::nullopt};
    test::ScopedEnvironment noFresh{"OV_TEST_FRESH_MAC", std::nullopt};
    platform::FakePlatform platform;
    // Keeps a reference to platform, so it must stay declared after it: members are built in order
    // and destroyed in reverse.
    RecordingShell shell{platform};
    int snaps = 0;

    std::vector<std::string> logLines() const { return home.logLines(); }
    Started startOnce() { return start(platform, shell, [this] { ++snaps; }); }
};

TEST_F(NormalStartTest, RunsItsStepsInOrderAndWritesTwoLines) {
    home.enableLog();
    platform.recordingAllowed = false;
    const Started started = startOnce();
    EXPECT_TRUE(started.firstStart);
    // The loginAsked setting is written before enableAutostart is called, so an attempt that fails
    // still counts as made.
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"showTrayIcon", "buildMenu", "registerHotKey",
                                                        "screenshotsAllowed", "offMainThread",
                                                        "setBoolSetting loginAsked", "enableAutostart"}));
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "started, Ctrl+Super+T ready");
    // Only the beginning is compared, so text after the readers is left open.
    EXPECT_THAT(lines[1], StartsWith("screen recording: off, openai key: missing, readers: zelko server"));
    ASSERT_TRUE(platform.hotKeyHandler);
    // Stands for a press of the keys: the fake kept the handler that start registered, and calling
    // it must reach the snap callback exactly once.
    platform.hotKeyHandler();
    EXPECT_EQ(snaps, 1);
}

TEST_F(NormalStartTest, TakenHotKeyAndFoundKeyShowInTheLines) {
    home.enableLog();
    platform.hotKey = {platform::HotKey::Way::taken, ""};
    platform.secrets[{"Zelko", "openai"}] = "sk-test";
    startOnce();
    // With the keys taken, no handler is left behind, yet the start still goes on to write its
    // second line.
    EXPECT_FALSE(platform.hotKeyHandler);
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "started, but Ctrl+Super+T is taken by another app");
    EXPECT_THAT(lines[1], StartsWith("screen recording: on, openai key: found, readers: openai, zelko server"));
    EXPECT_EQ(platform.count("forgetScreenshotRefusal"), 0u);
}

TEST_F(NormalStartTest, AKeyInALockedKeyringIsNeitherFoundNorMissing) {
    home.enableLog();
    platform.secrets[{"Zelko", "openai"}] = "sk-test";
    // The secret exists but can't be read until the keyring is unlocked, so the line must promise
    // openai only for later.
    platform.keyringLocked = true;
    startOnce();
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], StartsWith("screen recording: on, openai key: saved but locked, readers: openai once the "
                                     "keyring is unlocked, zelko server"));
}

TEST_F(NormalStartTest, AHotKeyTheDesktopGrantsLaterIsLoggedWhenItComes) {
    home.enableLog();
    platform.hotKey = {platform::HotKey::Way::shortcut, "Ctrl+Super+T"};
    // The fake holds back its answer, so start returns before the outcome is known. Until then
    // neither the callback nor the hotkey line may appear, and the readers line is the only one in
    // the log.
    platform.hotKeyAnswerLater = true;
    std::vector<platform::HotKey> told;
    start(platform, shell, [this] { ++snaps; }, [&told](platform::HotKey hotKey) { told.push_back(hotKey); });
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_THAT(logLines()[0], StartsWith("screen recording: on, openai key: missing, readers: zelko server"));
    ASSERT_TRUE(platform.hotKeyWhenKnown);
    // Delivers the late answer. The callback gets the same value, and the hotkey line now lands
    // after the readers line, the reverse of an ordinary start.
    platform.hotKeyWhenKnown(platform.hotKey);
    EXPECT_EQ(told, (std::vector<platform::HotKey>{platform.hotKey}));
    EXPECT_EQ(logLines().back(), "started, hotkey ready as the desktop's global shortcut Ctrl+Super+T");
    platform.hotKeyHandler();
    EXPECT_EQ(snaps, 1);
}

// A found or locked key puts openai first, a missing one drops it, and the free reader comes last
// when there is one. Recording changes only its own word: the case with it off still lists openai
// and zelko server.
TEST(ReadersLine, NamesTheReadersASnapWillTryInOrder) {
    struct Case {
        bool recording;
        Key key;
        bool freeReader;
        const char* line;
    };
    for (const Case& c : {
             Case{true, Key::missing, true, "screen recording: on, openai key: missing, readers: zelko server, free reader"},
             Case{true, Key::found, true,
                  "screen recording: on, openai key: found, readers: openai, zelko server, free reader"},
             Case{false, Key::found, false, "screen recording: off, openai key: found, readers: openai, zelko server"},
             Case{true, Key::missing, false, "screen recording: on, openai key: missing, readers: zelko server"},
             Case{true, Key::locked, true,
                  "screen recording: on, openai key: saved but locked, readers: openai once the keyring is unlocked, "
                  "zelko server, free reader"},
         })
        EXPECT_EQ(readersLine(c.recording, c.key, c.freeReader), c.line);
}

// The first argument says whether a key was read, the second whether the keyring holds one. A key
// that was read is found whatever the second says, since it may have come from elsewhere, such as
// the environment.
TEST(ReadersLine, AKeyNotReadIsLockedOnlyWhenTheKeyringHoldsOne) {
    EXPECT_EQ(keyState(true, false), Key::found);
    EXPECT_EQ(keyState(true, true), Key::found);
    EXPECT_EQ(keyState(false, true), Key::locked);
    EXPECT_EQ(keyState(false, false), Key::missing);
}

TEST(HotKeyLine, NamesEachWay) {
    using Way = platform::HotKey::Way;
    EXPECT_EQ(hotKeyLine({Way::held, "Ctrl+Super+T"}), "started, Ctrl+Super+T ready");
    // An empty description ends the line after "shortcut", with no trailing space.
    EXPECT_EQ(hotKeyLine({Way::shortcut, ""}), "started, hotkey ready as the desktop's global shortcut");
    // The desktop's own notation is logged the Linux way.
    EXPECT_EQ(hotKeyLine({Way::shortcut, "CTRL+LOGO+t"}),
              "started, hotkey ready as the desktop's global shortcut Ctrl+Super+T");
    EXPECT_EQ(hotKeyLine({Way::taken, ""}), "started, but Ctrl+Super+T is taken by another app");
    EXPECT_EQ(hotKeyLine({Way::unavailable, ""}), "started, no global hotkey on this desktop: bind zelko --snap to a key");
}

// A forced choice wins even with both displays present. X11 alone also gives no name, just as a
// forced choice does; only when neither display is there is offscreen named.
TEST(QtPlatform, WaylandFirstThenX11ThenOffscreenUnlessForced) {
    struct Case {
        bool forced, wayland, x11;
        std::optional<std::string> expected;
    };
    for (const Case& known : std::vector<Case>{{true, true, true, std::nullopt},
                                               {false, true, true, "wayland"},
                                               {false, true, false, "wayland"},
                                               {false, false, true, std::nullopt},
                                               {false, false, false, "offscreen"}})
        EXPECT_EQ(qtPlatform(known.forced, known.wayland, known.x11), known.expected)
            << known.forced << known.wayland << known.x11;
}

// Both starts share one platform, so the setting saved by the first is seen by the second. The
// failed registration is therefore not tried again, and the count stays at one.
TEST_F(NormalStartTest, LoginItemIsRegisteredOnlyOnTheFirstStartEvenWhenItFailed) {
    platform.loginRegistrationWorks = false;
    EXPECT_TRUE(startOnce().firstStart);
    EXPECT_TRUE(platform.boolSetting("loginAsked"));
    EXPECT_FALSE(startOnce().firstStart);
    EXPECT_EQ(platform.count("enableAutostart"), 1u);
}

}  // namespace
}  // namespace zelko
