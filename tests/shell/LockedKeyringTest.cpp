// The agent against GNOME Keyring with a locked login keyring and its real
// unlock prompt, run by tests/desktop/locked_keyring.sh in a D-Bus session of
// its own; elsewhere these tests skip.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdlib>

#include "readers/KeyStore.h"
#include "x11/X11Platform.h"
#include "support/Support.h"
#include "Wait.h"
#include "app/App.h"

namespace zelko {
namespace {

// The keyring's prompt window, found on the X server by its title.
QString promptWindow() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "Unlock"});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
}

// Escape in the prompt: the user cancels it.
void cancelPrompt(const QString& window) {
    QProcess::execute("xdotool", {"windowactivate", "--sync", window});
    QProcess::execute("xdotool", {"key", "Escape"});
}

QMessageBox* message() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "message" && widget->isVisible()) return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

class LockedKeyring : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::X11Platform platform;
    std::unique_ptr<App> app;

    void SetUp() override {
        if (!std::getenv("ZELKO_LOCKED_KEYRING")) GTEST_SKIP() << "needs tests/desktop/locked_keyring.sh";
        home.enableLog();
        app = std::make_unique<App>(platform, std::vector<std::string>{"zelko"});
        app->showTrayIcon();
        app->buildMenu();
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
    }
    bool logged(const std::string& line) {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The prompt stays unanswered while the agent goes on working; cancelling it
// then ends the save as a failure the user is told about.
TEST_F(LockedKeyring, AnUnansweredPromptBlocksNothingAndACancelledOneIsTold) {
    app->applyKey(KeyDialog::Button::save, "sk-typed");
    QString window;
    ASSERT_TRUE(test::processUntil([&] { return !(window = promptWindow()).isEmpty(); }, 15000))
        << "the keyring showed no unlock prompt";

    // Meanwhile the main thread answers: the menu opens and a timer fires.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    app->menu()->popup(QPoint(20, 20));
    EXPECT_TRUE(test::processUntil([&] { return fired && app->menu()->isVisible(); }, 2000));
    app->menu()->hide();
    test::processFor(1000);
    EXPECT_GE(app->keyring().pending(), 1) << "the save did not wait on the prompt";
    EXPECT_FALSE(logged("key saved"));

    cancelPrompt(window);
    ASSERT_TRUE(test::processUntil([] { return message() != nullptr; }, 15000)) << "a cancelled save was not told";
    EXPECT_EQ(message()->text().toStdString(),
              "Your key could not be saved to the keyring: Cannot create an item in a locked collection");
    EXPECT_TRUE(logged("key not saved: Cannot create an item in a locked collection"));
    EXPECT_FALSE(logged("key saved"));
    EXPECT_EQ(app->menu()->actions().at(2)->text().toStdString(), "Use your own OpenAI key…");
}

}  // namespace
}  // namespace zelko
