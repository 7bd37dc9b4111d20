// The running agent against keyrings that wait, refuse or vanish, with and
// without a tray, and with its hotkey taken. The platform is the in-memory
// fake, so every keyring answer is the test's to give.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "support/FakePlatform.h"
#include "reader/WarmReader.h"
#include "system/Keyring.h"
#include "support/Support.h"
#include "Wait.h"
#include "app/App.h"
#include "app/Dialogs.h"
#include "app/Reopen.h"
#include "capture/Capture.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;

// A keyring call that waits until the test lets it go, as one behind an
// unlock prompt nobody answers.
// Whether a process of this name has `parent` as its parent.
bool childNamed(pid_t parent, const std::string& name) {
    // Entries whose stat file cannot be opened or read are passed over: /proc holds more than
    // processes, and a process may end between the listing and the read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!file || !std::getline(file, stat)) continue;
        // The name stands in parentheses and may hold spaces or parentheses itself, so it runs
        // from the first opening one to the last closing one.
        const size_t open = stat.find('('), close = stat.rfind(')');
        // Without the length check a line cut short after the name would make substr throw.
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        // The closing parenthesis is followed by a space, a one-letter state and another space, so
        // the parent's id starts four on. In "42 (zelko-ocr) S 17" the parentheses are at 3 and
        // 13, the name is the 9 characters from 4, and the id is read from 17.
        std::istringstream rest(stat.substr(close + 4));
        pid_t parentOfIt = 0;
        if (rest >> parentOfIt && parentOfIt == parent && stat.substr(open + 1, close - open - 1) == name) return true;
    }
    return false;
}

// A gate for one use, shared by the thread that makes the keyring call and the test's thread.
// Neither flag is ever set back, so once answered, later calls pass straight through.
struct Prompt {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool answered = false;

    void wait() {
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        // The condition is tested before sleeping and after each wake-up, so an answer given early
        // is not missed and a spurious wake-up does not let the call go.
        changed.wait(lock, [this] { return answered; });
    }
    bool isWaiting() {
        std::scoped_lock lock(mutex);
        return waiting;
    }
    void answer() {
        std::scoped_lock lock(mutex);
        answered = true;
        changed.notify_all();
    }
};

// A closed window may still exist as a hidden widget, so visibility counts as well as the name.
QWidget* shown(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible()) return widget;
    return nullptr;
}

// The window must not be null, so callers assert that first. A message box gives its text, a line
// break and its informative text, which leaves a trailing break when the latter is empty.
QString words(QWidget* window) {
    QString result;
    if (auto* box = qobject_cast<QMessageBox*>(window)) return box->text() + "\n" + box->informativeText();
    for (QLabel* label : window->findChildren<QLabel*>()) result += label->text() + "\n";
    return result;
}

std::vector<std::string> buttons(QWidget* window) {
    std::vector<std::string> result;
    for (QPushButton* button : window->findChildren<QPushButton*>()) result.push_back(button->text().toStdString());
    return result;
}

class Agent : public ::testing::Test {
protected:
    test::ScratchHome home;
    test::ScopedEnvironment noKey{"OPENAI_API_KEY", std::nullopt};
    platform::FakePlatform platform;
    // Declared after the platform, which it is built on, so it is also destroyed before it.
    std::unique_ptr<App> app;

    void SetUp() override {
        home.enableLog();
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        app.reset();
    }
    void start() {
        app = std::make_unique<App>(platform, std::vector<std::string>{"zelko"});
        app->start();
        // Waits out the keyring work begun at the start, so that the menu's key item has settled
        // before a test looks at it.
        ASSERT_TRUE(test::processUntil([this] { return app->keyring().pending() == 0; }));
    }
    bool logged(const std::string& line) {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Depends on the key item being third in the menu; a new action above it would shift the
    // index.
    std::string keyItem() { return app->menu()->actions().at(2)->text().toStdString(); }
};

TEST_F(Agent, AKeyringThatNeverAnswersLeavesTheHotkeyTheMenuAndASecondStartWorking) {
    auto prompt = std::make_shared<Prompt>();
    start();
    // The gate holds its own share of the prompt, so the prompt lives on if an assertion ends the
    // test early. Reads pass; saving or removing a key waits.
    platform.secretGate = [prompt](const std::string& call) {
        if (call != "readSecret") prompt->wait();
    };
    app->applyKey(KeyDialog::Button::save, "sk-new");
    // The checks below mean something only once the save is really held up, not merely queued.
    ASSERT_TRUE(test::processUntil([&] { return prompt->isWaiting(); }));

    platform.hotKeyHandler();
    EXPECT_EQ(platform.count("freeze"), 1u) << "the hotkey did not start a snap";
    // The reader process, and with it the free reader's engine, loads while
    // the user drags.
    ASSERT_NE(Reader::WarmReader::shared(), nullptr);
    EXPECT_TRUE(test::processUntil([] { return Reader::WarmReader::shared()->process().has_value(); }))
        << "the snap did not start the reader";
    EXPECT_TRUE(test::processUntil(
        [] {
            const auto reader = Reader::WarmReader::shared()->process();
            return reader && childNamed(*reader, "zelko-ocr");
        },
        30'000))
        << "the reader did not start the engine";

    app->menu()->popup(QPoint(20, 20));
    EXPECT_TRUE(test::processUntil([&] { return app->menu()->isVisible(); })) << "the menu did not open";
    EXPECT_EQ(keyItem(), "Use your own OpenAI key…");
    app->menu()->hide();

    // Handing over waits for the running agent's answer, so it runs on another thread while this
    // one goes on processing events.
    std::future<bool> secondStart =
        std::async(std::launch::async, [] { return Reopen::handOver(Reopen::Request::reopen); });
    EXPECT_TRUE(test::processUntil([&] { return secondStart.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(secondStart.get()) << "a second start was not answered";
    EXPECT_FALSE(logged("key saved"));

    prompt->answer();
    ASSERT_TRUE(test::processUntil([this] { return app->keyring().pending() == 0; }));
    EXPECT_TRUE(logged("key saved"));
    EXPECT_EQ(keyItem(), "Your OpenAI key: saved ✓ (change…)");
    // A missing entry would be created empty here and fail the comparison instead of throwing.
    EXPECT_EQ(platform.secrets[(std::pair<std::string, std::string>{"Zelko", "openai"})], "sk-new");
}

// A cancelled unlock prompt and a keyring that disappears mid-call both end
// the change without it: the user is told why, the log says it failed.
TEST_F(Agent, AChangeTheKeyringRefusedIsToldAndNotLoggedAsDone) {
    struct Case {
        KeyDialog::Button button;
        bool keyBefore;
        std::string reason;
        std::string told;
        std::string logged;
        std::string menu;
    };
    const std::vector<Case> cases = {
        {KeyDialog::Button::save, false, "The keyring was not unlocked.",
         "Your key could not be saved to the keyring: The keyring was not unlocked.",
         "key not saved: The keyring was not unlocked.", "Use your own OpenAI key…"},
        {KeyDialog::Button::remove, true, "The name org.freedesktop.secrets was not provided by any .service files",
         "Your key could not be removed from the keyring: The name org.freedesktop.secrets was not provided by any "
         ".service files",
         "key not removed: The name org.freedesktop.secrets was not provided by any .service files",
         "Your OpenAI key: saved ✓ (change…)"},
    };
    for (const Case& row : cases) {
        // The platform outlasts each round, so the last row's refusal and keys are cleared before
        // the next agent starts.
        platform.secretGate = nullptr;
        platform.secrets.clear();
        // Stored before the start, because the agent's first read is what makes the menu show a
        // saved key.
        if (row.keyBefore) platform.secrets[{"Zelko", "openai"}] = "sk-old";
        start();
        // The reason is copied into the gate, which stays in the platform after the table of cases
        // is gone.
        platform.secretGate = [reason = row.reason](const std::string& call) {
            if (call != "readSecret") throw platform::Keyring::Error(reason);
        };
        app->applyKey(row.button, "sk-new");
        ASSERT_TRUE(test::processUntil([] { return shown("message") != nullptr; })) << row.told;
        EXPECT_EQ(words(shown("message")).trimmed().toStdString(), row.told);
        EXPECT_TRUE(logged(row.logged)) << row.logged;
        // The log is shared by both rows, so this also covers the rows already run.
        EXPECT_FALSE(logged("key saved") || logged("key removed"));
        EXPECT_EQ(keyItem(), row.menu);
        // Closes the message, which the next row would otherwise find at once, and destroys the
        // agent: start() builds the new one before its assignment would drop the old. The
        // fixture's own call at the end then finds nothing left to do.
        TearDown();
    }
}

// No tray host: the first start and every later one show the menu's actions
// in a window; the tray icon's left click opens the menu.
TEST_F(Agent, WithoutATrayTheActionsShowInAWindowAtFirstStartAndOnReopen) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this session has a tray";
    start();
    QWidget* window = shown("actions");
    ASSERT_NE(window, nullptr) << "nothing shown at the first start";
    EXPECT_EQ(buttons(window), (std::vector<std::string>{"Translate an area   Ctrl+Super+T", "Use your own OpenAI key…",
                                                         "Open at login", "Quit Zelko"}));
    EXPECT_TRUE(words(window).contains("Press Ctrl+Super+T"));
    window->close();
    // The window must be gone first, or the next check could find the old one and prove nothing
    // about reopening.
    ASSERT_TRUE(test::processUntil([] { return shown("actions") == nullptr; }));

    app->reopen();
    window = shown("actions");
    ASSERT_NE(window, nullptr) << "nothing shown when started again";
    QPushButton* login = window->findChildren<QPushButton*>().at(2);
    EXPECT_TRUE(login->isChecked());
    login->click();
    EXPECT_FALSE(platform.loginEnabled);
    // The window is looked up afresh at each try, so the check holds even if the click replaces
    // it.
    ASSERT_TRUE(test::processUntil([this] { return shown("actions") && !shown("actions")->findChildren<QPushButton*>().at(2)->isChecked(); }));

    ASSERT_NE(app->item(), nullptr) << "no icon for an X11 tray that comes later";
    emit app->item()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(test::processUntil([this] { return app->menu()->isVisible(); })) << "a left click opened no menu";
    app->menu()->hide();
}

// A first start through `zelko --snap` greets once that snap is over, not
// over it; starts while the greeting is open bring that one window forward
// and give it the keyboard, never a second.
TEST_F(Agent, AFirstSnapGreetsWhenOverAndRepeatedStartsKeepOneWindow) {
    const QString name = QSystemTrayIcon::isSystemTrayAvailable() ? "welcome" : "actions";
    // Built here and not by start(), which passes no --snap.
    app = std::make_unique<App>(platform, std::vector<std::string>{"zelko", "--snap"});
    app->start();
    ASSERT_TRUE(Capture::selecting()) << "the first start's snap did not start";
    EXPECT_EQ(shown(name), nullptr) << "the greeting came over the snap";
    EXPECT_TRUE(platform.loginEnabled);
    Capture::cancel();
    ASSERT_TRUE(test::processUntil([&] { return shown(name) != nullptr; })) << "no greeting after the first snap";
    QWidget* window = shown(name);

    // With the greeting itself this makes four showings, the number of activations expected below.
    for (int start = 0; start < 3; ++start) app->reopen();
    const auto windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [&](QWidget* widget) { return widget->objectName() == name && widget->isVisible(); }),
              1);
    // The same pointer as before shows that the window was kept, not closed and replaced by
    // another.
    EXPECT_EQ(shown(name), window);
    const auto activations = [&] {
        return std::count(platform.activated.begin(), platform.activated.end(), window->winId());
    };
    EXPECT_TRUE(test::processUntil([&] { return activations() >= 4; }))
        << "the window was given the keyboard " << activations() << " times for four showings";
}

TEST_F(Agent, ATakenHotkeyIsNeitherAdvertisedNorLeftUnexplained) {
    // Set before the start, so the agent finds the hotkey taken when it first asks for it.
    platform.hotKey = {platform::HotKey::Way::taken, ""};
    start();
    // With the hotkey free the label would also carry "Ctrl+Super+T", as in the actions window
    // above.
    EXPECT_EQ(app->menu()->actions().at(0)->text().toStdString(), "Translate an area");
    app->reopen();
    QWidget* told = QSystemTrayIcon::isSystemTrayAvailable() ? shown("welcome") : shown("actions");
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(words(told).contains("zelko --snap")) << words(told).toStdString();
    EXPECT_FALSE(words(told).contains("Press Ctrl+Super+T"));
}

}  // namespace
}  // namespace zelko
