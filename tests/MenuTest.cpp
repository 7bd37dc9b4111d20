/*
 * Checks the words and effects of the tray menu, the key dialog, the welcome window and the screen
 * permission notice, without a desktop. Wording is tested by passing in a state, such as how the
 * hotkey works or why a screen could not be shown, and comparing the text that comes back. Effects
 * are tested on an in-memory platform: an action is applied, then the stored secret or login state
 * is read back along with the log. One group puts a real keyring helper process behind that
 * platform to see how its failures reach the user.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FakePlatform.h"
#include "support/Support.h"
#include "system/Keyring.h"
#include "key/KeyStore.h"
#include "app/Menu.h"
#include "base/Fail.h"

namespace zelko {
namespace {

// Keeps the order and the empty titles, so a comparison also covers the untitled entry that sits
// second in the menu.
std::vector<std::string> titles(const std::vector<Menu::Item>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.title);
    return result;
}

// The first flag says whether a key is saved and changes the title of the third item; the second
// says whether the app opens at login and sets the check mark of the fourth. Positions matter
// here, because the items are picked by index.
TEST(TrayMenu, FollowsTheKeyAndTheLoginItem) {
    EXPECT_EQ(titles(Menu::items(false, false)),
              (std::vector<std::string>{"Translate an area   Ctrl+Super+T", "", "Use your own OpenAI key…",
                                        "Open at login", "Quit Zelko"}));
    const auto saved = Menu::items(true, true);
    EXPECT_EQ(saved[2], (Menu::Item{"Your OpenAI key: saved ✓ (change…)", Menu::Action::askForKey}));
    EXPECT_EQ(saved[3], (Menu::Item{"Open at login", Menu::Action::toggleLogin, true, true}));
    EXPECT_FALSE(Menu::items(true, false)[3].checked);
    EXPECT_EQ(saved[0].action, Menu::Action::translate);
    EXPECT_EQ(saved[4].action, Menu::Action::quit);
    // Keys that do not start a snap are not advertised; the desktop's own
    // description of a global shortcut is.
    using Way = platform::HotKey::Way;
    EXPECT_EQ(Menu::items(false, false, {Way::taken, ""})[0], (Menu::Item{"Translate an area", Menu::Action::translate}));
    EXPECT_EQ(Menu::items(false, false, {Way::unavailable, ""})[0].title, "Translate an area");
    EXPECT_EQ(Menu::items(false, false, {Way::shortcut, "Ctrl+Alt+Z"})[0].title, "Translate an area   Ctrl+Alt+Z");
    EXPECT_EQ(Menu::items(false, false, {Way::shortcut, ""})[0].title, "Translate an area");
    // The desktop's spelling is tidied before it is shown: CTRL becomes Ctrl, LOGO becomes Super
    // and the t becomes a capital.
    EXPECT_EQ(Menu::items(false, false, {Way::shortcut, "CTRL+LOGO+t"})[0].title, "Translate an area   Ctrl+Super+T");
}

// Joins a scratch home, for the log, with an in-memory platform, for the secrets, so that each
// test can compare what was stored with what was logged.
class KeyDialogTest : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::FakePlatform platform;
    void SetUp() override { home.enableLog(); }
    std::vector<std::string> logLines() const { return home.logLines(); }
    // Asks the platform directly under the service and account names the key is kept under, so the
    // tests see the stored secret itself and not the key code's view of it.
    std::optional<std::string> stored() { return platform.readSecret("Zelko", "openai"); }
};

TEST_F(KeyDialogTest, SaveTrimsAndStoresRemoveDeletesCancelDoesNothing) {
    // Trimming leaves nothing of this text, not even the no-break space, so no key is stored and
    // no line is logged.
    KeyDialog::apply(platform, KeyDialog::Button::save, " \n\t\u00a0 \r\n");
    EXPECT_EQ(stored(), std::nullopt);
    // Only the ends are trimmed; the space inside the key stays.
    KeyDialog::apply(platform, KeyDialog::Button::save, "  sk-abc def\n");
    EXPECT_EQ(stored(), "sk-abc def");
    KeyDialog::apply(platform, KeyDialog::Button::cancel, "sk-other");
    EXPECT_EQ(stored(), "sk-abc def");
    KeyDialog::apply(platform, KeyDialog::Button::remove, "sk-ignored");
    EXPECT_EQ(stored(), std::nullopt);
    // Five button presses leave two lines: the blank save and the cancel must not log anything.
    // The lines don't contain the key.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"key saved", "key removed"}));
}

// A change the keyring refused is neither logged as done nor silent: the log
// names the keyring's error and the user gets it as a Fail.
TEST_F(KeyDialogTest, RefusedChangesAreLoggedAsFailuresAndTellTheUserWhy) {
    platform.secrets[{"Zelko", "openai"}] = "sk-old";
    // Refuses every secret call except reading, so that the old key can still be checked at the
    // end.
    platform.secretGate = [](const std::string& call) {
        if (call != "readSecret") throw std::runtime_error("Cannot create an item in a locked collection");
    };
    struct Case {
        KeyDialog::Button button;
        std::string shown;
        std::string logged;
    };
    for (const Case& row : std::vector<Case>{
             {KeyDialog::Button::save, "Your key could not be saved to the keyring: ", "key not saved: "},
             {KeyDialog::Button::remove, "Your key could not be removed from the keyring: ", "key not removed: "}}) {
        try {
            KeyDialog::apply(platform, row.button, "sk-new");
            // Reached only when apply returns normally; a refused change has to throw.
            ADD_FAILURE() << "a refused change reported success";
        } catch (const Fail& fail) {
            EXPECT_EQ(std::string(fail.what()), row.shown + "Cannot create an item in a locked collection");
        }
        EXPECT_EQ(logLines().back(), row.logged + "Cannot create an item in a locked collection");
    }
    // Neither the refused save nor the refused removal may touch the key that was there before,
    // and each leaves one log line.
    EXPECT_EQ(stored(), "sk-old");
    EXPECT_EQ(logLines().size(), 2u);
}

// The desktop platform's secrets, through a keyring helper as LinuxPlatform
// reaches them; everything else in memory.
class HelperPlatform : public platform::FakePlatform {
public:
    // Takes the path of the helper program, so a test can put a missing or crashing one in its
    // place. Building the platform doesn't fail on a bad path; the trouble shows in the calls that
    // need the helper.
    explicit HelperPlatform(std::string program) : keyring_(std::move(program)) {}
    bool secretExists(const std::string& service, const std::string& account) override {
        return keyring_.exists(service, account);
    }
    std::optional<std::string> readSecret(const std::string& service, const std::string& account) override {
        return keyring_.read(service, account);
    }
    void storeSecret(const std::string& service, const std::string& account, const std::string& secret) override {
        keyring_.store(service, account, secret);
    }
    void clearSecret(const std::string& service, const std::string& account) override {
        keyring_.clear(service, account);
    }

private:
    // One keyring serves all four secret calls above, so reads and changes go through the same
    // helper program.
    platform::Keyring keyring_;
};

// A keyring helper that is missing or crashes: the key reads as not saved,
// and a change tells the user why it did not happen.
TEST(KeyDialogWithBrokenHelper, TellsTheUserWhyTheChangeDidNotHappen) {
    test::ScratchHome home;
    home.enableLog();
    const std::filesystem::path crashing = home.path() / "crashing";
    // The script first reads its input to the end, so the sender can finish writing, and then
    // kills its own shell. It ends on signal 9 without having printed an answer.
    test::writeFile(crashing, "#!/bin/sh\ncat >/dev/null; kill -KILL $$\n");
    // A script must be executable to be started; without this the row would test a helper that
    // can't be run, which is the other row's case.
    std::filesystem::permissions(crashing, std::filesystem::perms::owner_all);
    // Nothing is ever created at this path, so starting it gives the system's "No such file or
    // directory", which the expected text repeats.
    const std::string missing = (home.path() / "libexec/zelko/zelko-keyring").string();
    struct Case {
        std::string program;
        std::string reason;
    };
    for (const Case& row : std::vector<Case>{
             {missing, "The keyring helper could not be run: " + missing + ": No such file or directory"},
             {crashing.string(), "The keyring helper ended on signal 9 before it answered."}}) {
        HelperPlatform platform(row.program);
        // Looking for the key must not throw, even though the helper fails: the caller simply sees
        // no key. Only the changes below report the reason.
        EXPECT_FALSE(KeyStore::saved(platform)) << row.program;
        EXPECT_EQ(KeyStore::read(platform), std::nullopt) << row.program;
        for (const auto& [button, shown] : std::vector<std::pair<KeyDialog::Button, std::string>>{
                 {KeyDialog::Button::save, "Your key could not be saved to the keyring: "},
                 {KeyDialog::Button::remove, "Your key could not be removed from the keyring: "}}) {
            try {
                KeyDialog::apply(platform, button, "sk-new");
                ADD_FAILURE() << row.program << ": a change reported success";
            } catch (const Fail& fail) {
                // The shown text is the sentence for the button followed by the helper's reason,
                // so two buttons and two broken helpers give four different messages.
                EXPECT_EQ(std::string(fail.what()), shown + row.reason);
            }
        }
    }
}

// The remove button and the "change" wording appear only once a key is saved. The last check trims
// an em space in front and a line separator behind, neither of which is ASCII white space.
TEST(KeyDialogText, ButtonsAndWordingFollowTheSavedKey) {
    EXPECT_EQ(KeyDialog::buttons(false), (std::vector<std::string>{"Save", "Cancel"}));
    EXPECT_EQ(KeyDialog::buttons(true), (std::vector<std::string>{"Save", "Cancel", "Remove key"}));
    EXPECT_NE(KeyDialog::informativeText().find(". It's saved in this computer's keyring only."), std::string::npos);
    EXPECT_EQ(Welcome::buttons(false), (std::vector<std::string>{"OK", "Use my own OpenAI key…", "Quit Zelko"}));
    EXPECT_EQ(Welcome::buttons(true)[1], "Change my OpenAI key…");
    EXPECT_EQ(KeyDialog::trimmed("\u2003 sk-x\u2028"), "sk-x");
}

TEST(WelcomeText, SaysHowTheHotkeyWorks) {
    using Way = platform::HotKey::Way;
    // Lists words the text must contain and words it must not, so the rest of the wording can
    // change without touching the test.
    struct Case {
        platform::HotKey hotKey;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The keys may come as plain words or in the <Control><Super>t notation, and both are shown as
    // Ctrl+Super+T. When the hotkey is taken or unavailable the text must offer zelko --snap and
    // must not tell the user to press keys that do nothing.
    const std::vector<Case> cases = {
        {{Way::held, "Ctrl+Super+T"}, {"Press Ctrl+Super+T"}, {"zelko --snap", "Control"}},
        {{Way::shortcut, "Ctrl+Alt+Z"}, {"Press Ctrl+Alt+Z", "global shortcut"}, {"zelko --snap"}},
        {{Way::shortcut, "<Control><Super>t"}, {"Press Ctrl+Super+T"}, {"<Control>"}},
        {{Way::shortcut, ""}, {"the keys you chose for Zelko"}, {"zelko --snap"}},
        {{Way::taken, ""}, {"Another program holds Ctrl+Super+T", "zelko --snap"}, {"Press "}},
        {{Way::unavailable, ""}, {"no global hotkey", "zelko --snap to Ctrl+Super+T", "Translate an area"}, {"Press "}},
    };
    for (const Case& known : cases) {
        const std::string text = Welcome::text(known.hotKey);
        for (const std::string& words : known.present) EXPECT_NE(text.find(words), std::string::npos) << text;
        for (const std::string& words : known.absent) EXPECT_EQ(text.find(words), std::string::npos) << text;
    }
}

// The window that holds the menu's items as buttons (where there is no tray
// menu) points at its own button, never at a menu the user cannot find.
TEST(WelcomeText, NamesTheMenuOnlyBesideATrayMenu) {
    using Way = platform::HotKey::Way;
    using Shown = Welcome::Shown;
    struct Case {
        Way way;
        Shown shown;
        std::string present;
        std::string absent;
    };
    // The first four rows pair the two states without a working hotkey with both kinds of window:
    // beside a tray menu the text says "menu" and never "below", and with buttons it is the other
    // way round. The last two rows have a working hotkey and still must not mention a menu.
    const std::vector<Case> cases = {
        {Way::taken, Shown::besideTrayMenu, "Choose \"Translate an area\" from Zelko's menu, or bind", "below"},
        {Way::taken, Shown::withButtons, "Press \"Translate an area\" below, or bind", "menu"},
        {Way::unavailable, Shown::besideTrayMenu, "or choose \"Translate an area\" from Zelko's menu. Then", "below"},
        {Way::unavailable, Shown::withButtons, "or press \"Translate an area\" below. Then", "menu"},
        {Way::held, Shown::withButtons, "then drag a box over any text", "menu"},
        {Way::shortcut, Shown::withButtons, "global shortcut", "menu"},
    };
    for (const Case& row : cases) {
        // The key description is left empty, so these rows depend only on the way the hotkey works
        // and the kind of window.
        const std::string text = Welcome::text({row.way, ""}, row.shown);
        EXPECT_NE(text.find(row.present), std::string::npos) << text;
        EXPECT_EQ(text.find(row.absent), std::string::npos) << text;
    }
}

// Each way the desktop can fail to show the screen has words of its own that
// say what to do, naming the folder or the screen concerned; a withdrawn
// freeze has none.
TEST(ScreenPermissionText, NamesWhatHappenedAndWhatToDo) {
    using Reason = platform::FreezeFailure::Reason;
    // The second field of the failure carries a detail, a folder or a screen name. It is filled in
    // only for the rows whose sentence quotes it, and stays empty in the others.
    struct Case {
        platform::FreezeFailure failure;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{Reason::none, ""}, ""},
        {{Reason::portalAbsent, ""},
         "Zelko needs xdg-desktop-portal to see the screen on Wayland. Install xdg-desktop-portal and your desktop's "
         "portal backend."},
        {{Reason::refused, ""},
         "The desktop did not let Zelko see the screen. Allow Zelko to take screenshots when your desktop asks, then "
         "try again."},
        {{Reason::portalSilent, ""},
         "The desktop's screenshot portal did not answer within 10 seconds. Try again; if it keeps happening, restart "
         "xdg-desktop-portal (or log out and in again)."},
        {{Reason::deniedOnGnome, ""},
         "GNOME is set to deny screenshots to Zelko (and to every other program not installed as a Flatpak), so "
         "Zelko cannot see the screen. Choose Ask Again, then Allow in the dialog that GNOME shows."},
        {{Reason::unansweredOnGnome, ""},
         "GNOME's dialog asking whether Zelko may take screenshots was not answered within 25 seconds, after which "
         "GNOME no longer takes the answer. Close that dialog if it is still on the screen, then try again."},
        {{Reason::unreadablePicture, ""},
         "The desktop's screenshot portal gave Zelko no picture it could read. Try again."},
        {{Reason::portalGaveUp, ""},
         "The desktop's screenshot portal ended without a picture, although nobody was asked. Try again."},
        {{Reason::noPicturesFolder, "/home/ada/Pictures"},
         "The desktop's screenshot portal could not save its picture, because the Pictures folder "
         "(/home/ada/Pictures) does not exist. Create that folder, then try again."},
        {{Reason::noScreen, ""}, "no screen to read"},
        {{Reason::screenUnreadable, "HDMI-1"}, "the X server gave no picture of screen HDMI-1"},
    };
    // Compares whole texts, so any change of wording needs its row changed too. The reason is
    // printed as a number to tell which row failed.
    for (const Case& known : cases)
        EXPECT_EQ(ScreenPermission::failureText(known.failure), known.expected)
            << "reason " << static_cast<int>(known.failure.reason);
}

// Each call turns the setting to the opposite of its current state, so two calls end where they
// began. When the desktop refuses the change, toggleLogin doesn't throw: the state stays off and
// the reason goes to the log.
TEST(LoginToggle, SwitchesBackAndForthAndLogsFailures) {
    test::ScratchHome home;
    home.enableLog();
    platform::FakePlatform platform;
    Menu::toggleLogin(platform);
    EXPECT_TRUE(platform.loginEnabled);
    Menu::toggleLogin(platform);
    EXPECT_FALSE(platform.loginEnabled);
    platform.loginRegistrationWorks = false;
    Menu::toggleLogin(platform);
    EXPECT_FALSE(platform.loginEnabled);
    // The failure is the first line of the log, which also shows that the two toggles that worked
    // wrote nothing.
    EXPECT_EQ(test::withoutStamp(test::lines(test::readFile(home.logPath())).at(0)),
              "login item: cannot write the autostart entry: Permission denied");
}

}  // namespace
}  // namespace zelko
