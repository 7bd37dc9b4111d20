#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "Support.h"
#include "main/Menu.h"

namespace zelko {
namespace {

std::vector<std::string> titles(const std::vector<Menu::Item>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.title);
    return result;
}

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
}

class KeyDialogTest : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::FakePlatform platform;
    void SetUp() override { home.enableLog(); }
    std::vector<std::string> logLines() const { return home.logLines(); }
    std::optional<std::string> stored() { return platform.readSecret("Zelko", "openai"); }
};

TEST_F(KeyDialogTest, SaveTrimsAndStoresRemoveDeletesCancelDoesNothing) {
    KeyDialog::apply(platform, KeyDialog::Button::save, " \n\t\u00a0 \r\n");
    EXPECT_EQ(stored(), std::nullopt);
    KeyDialog::apply(platform, KeyDialog::Button::save, "  sk-abc def\n");
    EXPECT_EQ(stored(), "sk-abc def");
    KeyDialog::apply(platform, KeyDialog::Button::cancel, "sk-other");
    EXPECT_EQ(stored(), "sk-abc def");
    KeyDialog::apply(platform, KeyDialog::Button::remove, "sk-ignored");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"key saved", "key removed"}));
}

TEST(KeyDialogText, ButtonsAndWordingFollowTheSavedKey) {
    EXPECT_EQ(KeyDialog::buttons(false), (std::vector<std::string>{"Save", "Cancel"}));
    EXPECT_EQ(KeyDialog::buttons(true), (std::vector<std::string>{"Save", "Cancel", "Remove key"}));
    EXPECT_NE(KeyDialog::informativeText().find(". It's saved in this computer's keyring only."), std::string::npos);
    EXPECT_EQ(Welcome::buttons(false), (std::vector<std::string>{"OK", "Use my own OpenAI key…", "Quit Zelko"}));
    EXPECT_EQ(Welcome::buttons(true)[1], "Change my OpenAI key…");
    EXPECT_EQ(KeyDialog::trimmed("\u2003 sk-x\u2028"), "sk-x");
}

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
    EXPECT_EQ(test::withoutStamp(test::lines(test::readFile(home.logPath())).at(0)),
              "login item: cannot write the autostart entry: Permission denied");
}

}  // namespace
}  // namespace zelko
