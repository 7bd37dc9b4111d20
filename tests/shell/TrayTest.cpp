// The tray agent's menu against the real keyring and autostart folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <filesystem>

#include "key/KeyStore.h"
#include "x11/X11Platform.h"
#include "support/Support.h"
#include "Wait.h"
#include "app/App.h"
#include "app/Menu.h"

namespace zelko {
namespace {

class Tray : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::X11Platform platform;
    std::unique_ptr<App> app;

    void SetUp() override {
        home.enableLog();
        KeyStore::remove(platform);
        app = std::make_unique<App>(platform, std::vector<std::string>{"zelko"});
        app->start();
        settle();
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        settle();
        app.reset();
        KeyStore::remove(platform);
    }
    // Every keyring call runs the keyring's helper process against the real
    // Secret Service, which under a thread sanitizer takes a second or more
    // a run: a deadline for the calls to end, not a measure of their speed.
    void settle() { ASSERT_TRUE(test::processUntil([this] { return app->keyring().pending() == 0; }, 60'000)); }

    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (QAction* action : app->menu()->actions()) result.push_back(action->text().toStdString());
        return result;
    }
    QAction* loginAction() { return app->menu()->actions().at(3); }
    // What the user sees when the menu opens.
    void openMenu() {
        emit app->menu()->aboutToShow();
        settle();
    }
    std::filesystem::path entry() const { return home.path() / ".config/autostart/zelko.desktop"; }
};

TEST_F(Tray, MenuFollowsTheKeyringThroughSaveReplaceAndRemove) {
    ASSERT_NE(app->item(), nullptr);
    ASSERT_EQ(app->item()->contextMenu(), app->menu());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Translate an area   Ctrl+Super+T", "", "Use your own OpenAI key…",
                                                  "Open at login", "Quit Zelko"}));
    app->applyKey(KeyDialog::Button::save, "  sk-first\n");
    settle();
    EXPECT_EQ(titles()[2], "Your OpenAI key: saved ✓ (change…)");
    app->applyKey(KeyDialog::Button::save, "sk-second");
    settle();
    EXPECT_EQ(KeyStore::read(platform), "sk-second");
    app->applyKey(KeyDialog::Button::remove, "");
    settle();
    EXPECT_EQ(titles()[2], "Use your own OpenAI key…");
    EXPECT_EQ(KeyStore::read(platform), std::nullopt);
    // A key saved by another program shows the next time the menu opens.
    KeyStore::set(platform, "sk-elsewhere");
    openMenu();
    EXPECT_EQ(titles()[2], "Your OpenAI key: saved ✓ (change…)");
}

// The first start turns autostart on: the check mark says so, and the
// item switches it off and on again.
TEST_F(Tray, OpenAtLoginShowsTheEntrysRealStateAndSwitchesIt) {
    ASSERT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(loginAction()->isChecked());
    loginAction()->trigger();
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(loginAction()->isChecked());
    loginAction()->trigger();
    EXPECT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(loginAction()->isChecked());

    std::filesystem::remove(entry());
    openMenu();
    EXPECT_FALSE(loginAction()->isChecked()) << "a change made outside Zelko did not show";
}

TEST_F(Tray, AnAutostartFolderThatCannotBeWrittenShowsTheRealStateAndLogsWhy) {
    std::filesystem::remove_all(entry().parent_path());
    test::writeFile(entry().parent_path(), "not a folder");
    openMenu();
    EXPECT_FALSE(loginAction()->isChecked());
    loginAction()->trigger();
    EXPECT_FALSE(loginAction()->isChecked());
    const auto lines = home.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("login item: ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("autostart"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace zelko
