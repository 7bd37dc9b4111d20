// The agent against GNOME Keyring with a locked login keyring and its real
// unlock prompt, run by tests/desktop/locked_keyring.sh in a D-Bus session of
// its own; elsewhere these tests skip.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "popup/Popup.h"
#include "key/KeyStore.h"
#include "support/FakeHttpServer.h"
#include "system/Keyring.h"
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

// xdotool with the agent's events handled meanwhile, as they are while a
// person clicks: the agent sees a click in another program as it happens.
void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    test::processUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000);
}

// A click in the prompt, as on its Cancel button: a click in another program
// for the agent.
void clickIn(const QString& window) { xdotool({"mousemove", "--window", window, "20", "20", "click", "1"}); }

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

// A key saved before the keyring was locked, so that a snap's lookup raises
// the unlock prompt; tests/desktop/locked_keyring.sh saves it for this suite.
class LockedKeyringWithKey : public LockedKeyring {
protected:
    test::FakeHttpServer server{[](const test::Received&) {
        return test::Reply::json(
            R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})");
    }};
    test::ScopedEnvironment endpoint{"ZELKO_ENDPOINT", server.url("/api/zelko")};
    // Only the keyring could give a key: none from the environment.
    test::ScopedEnvironment fresh{"OV_TEST_FRESH_MAC", "1"};
    test::ScopedEnvironment translator{"ZELKO_TRANSLATE_BASE_URL", "http://127.0.0.1:9"};

    // The open popup watches clicks through this test's platform: it goes
    // with the test.
    void TearDown() override {
        if (auto popup = Popup::current()) popup->close();
        LockedKeyring::TearDown();
    }

    // A snap of the box, read the way the agent reads it.
    std::shared_ptr<Popup> snap(const std::string& name) {
        const auto png = home.path() / ("tmp/orvane-" + name + ".png");
        std::filesystem::create_directories(png.parent_path());
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(QString::fromStdString(png.string()));
        return app->translate({png.string(), {300, 300, 400, 200}, 1});
    }
    static bool reading(const std::shared_ptr<Popup>& popup) {
        return popup->model()->phase() == PopupModel::Phase::reading;
    }
};

// Whether a key is saved is asked without unlocking anything: the keyring
// helper answers "locked" while nobody answers prompts, and none came up.
TEST_F(LockedKeyringWithKey, TheHelperTellsTheKeyIsLockedWithoutAPrompt) {
    platform::Keyring keyring(platform::Keyring::installedProgram());
    EXPECT_EQ(keyring.find(KeyStore::service, KeyStore::account), platform::Keyring::Found::locked);
    EXPECT_TRUE(promptWindow().isEmpty()) << "finding the key asked to unlock the keyring";
}

// The snap's key lookup raises the unlock prompt over the popup. A click in
// the prompt and its dismissal leave the popup open for the server's
// reading; the next snap, with the keyring still locked, asks no more.
TEST_F(LockedKeyringWithKey, APromptAnsweredByAClickLosesNoReadingAndIsNotAskedAgain) {
    ASSERT_TRUE(KeyStore::saved(platform)) << "the script saved no key before locking the keyring";
    const auto first = snap("FIRST");
    QString window;
    ASSERT_TRUE(test::processUntil([&] { return !(window = promptWindow()).isEmpty(); }, 15000))
        << "the snap's key lookup showed no unlock prompt";
    clickIn(window);
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(test::processUntil([&] { return !reading(first); }, 20000)) << "no reading after the prompt went";
    EXPECT_FALSE(first->closed()) << "the click in the prompt closed the popup";
    EXPECT_EQ(first->model()->phase(), PopupModel::Phase::done);
    EXPECT_EQ(first->model()->reading().englishForCopy(), "Closed");
    EXPECT_EQ(server.count(), 1u);

    first->close();
    const auto second = snap("SECOND");
    ASSERT_TRUE(test::processUntil([&] { return !reading(second) || !promptWindow().isEmpty(); }, 20000));
    EXPECT_TRUE(promptWindow().isEmpty()) << "the second snap asked to unlock again";
    if (const QString again = promptWindow(); !again.isEmpty()) cancelPrompt(again);
    ASSERT_TRUE(test::processUntil([&] { return !reading(second); }, 20000));
    EXPECT_EQ(second->model()->reading().englishForCopy(), "Closed");
    // The refused lookups left the key where it was.
    EXPECT_TRUE(KeyStore::saved(platform));
}

}  // namespace
}  // namespace zelko
