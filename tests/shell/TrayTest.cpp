// The tray agent's menu against the real keyring and autostart folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <filesystem>

#include "AI/KeyStore.h"
#include "LinuxPlatform.h"
#include "Support.h"
#include "main/App.h"
#include "main/Menu.h"

namespace zelko {
namespace {

class Tray : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::LinuxPlatform platform;
    App app{platform, {"zelko"}};

    void SetUp() override {
        home.enableLog();
        KeyStore::remove(platform);
        app.showStatusItem();
        app.buildMenu();
    }
    void TearDown() override { KeyStore::remove(platform); }

    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (QAction* action : app.menu()->actions()) result.push_back(action->text().toStdString());
        return result;
    }
    QAction* loginAction() { return app.menu()->actions().at(3); }
};

TEST_F(Tray, MenuFollowsTheKeyringThroughSaveReplaceAndRemove) {
    ASSERT_EQ(app.item()->contextMenu(), app.menu());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Translate an area   Ctrl+Super+T", "", "Use your own OpenAI key…",
                                                  "Open at login", "Quit Zelko"}));
    KeyDialog::apply(platform, KeyDialog::Button::save, "  sk-first\n");
    app.buildMenu();
    EXPECT_EQ(titles()[2], "Your OpenAI key: saved ✓ (change…)");
    KeyDialog::apply(platform, KeyDialog::Button::save, "sk-second");
    EXPECT_EQ(KeyStore::read(platform), "sk-second");
    KeyDialog::apply(platform, KeyDialog::Button::remove, "");
    app.buildMenu();
    EXPECT_EQ(titles()[2], "Use your own OpenAI key…");
    EXPECT_EQ(KeyStore::read(platform), std::nullopt);
}

TEST_F(Tray, OpenAtLoginTwiceReturnsToWhereItWas) {
    const auto entry = home.path() / ".config/autostart/zelko.desktop";
    ASSERT_FALSE(loginAction()->isChecked());
    loginAction()->trigger();
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(loginAction()->isChecked());
    loginAction()->trigger();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(loginAction()->isChecked());
}

}  // namespace
}  // namespace zelko
