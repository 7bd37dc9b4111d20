// The snap flow with the fake platform: a refusal the desktop keeps, and a grab
// read by the server into the popup with its snap file removed afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>

#include "support/FakePlatform.h"
#include "support/OcrImages.h"
#include "popup/Popup.h"
#include "support/Support.h"
#include "Wait.h"
#include "support/FakeHttpServer.h"
#include "capture/Capture.h"
#include "app/App.h"
#include "app/Menu.h"
#include "popup/PopupPanel.h"

// After the image library's headers: GLib names a member "signals", which Qt
// defines as a word of its own.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace zelko {
namespace {

// The popup windows that exist, shown or hidden, once the deletions asked
// for have run.
std::set<PopupPanel*> popupWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::set<PopupPanel*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<PopupPanel*>(widget)) found.insert(panel);
    return found;
}

// The selection screen's window on the fake platform's one screen.
QWidget* selectionShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "selection" && widget->isVisible()) return widget;
    return nullptr;
}

// A drag on the selection screen from (100, 400) to (400, 600).
void drag(QWidget* selection) {
    QTest::mousePress(selection, Qt::LeftButton, {}, QPoint(100, 400));
    QTest::mouseMove(selection, QPoint(400, 600));
    QTest::mouseRelease(selection, Qt::LeftButton, {}, QPoint(400, 600));
}

// Runs a function when the watched object is shown.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void()> shown) : shown_(std::move(shown)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown_();
        return false;
    }

private:
    std::function<void()> shown_;
};

class SnapFlow : public ::testing::Test {
protected:
    test::ScratchHome home;
    platform::FakePlatform platform;
    App app{platform, {"zelko"}};
    void TearDown() override {
        if (auto popup = Popup::current()) popup->close();
    }
};

// A refusal the desktop keeps: the failed snap explains it in the desktop's
// words, and only the user's "Ask Again" lifts it and snaps again.
TEST_F(SnapFlow, AKeptRefusalIsExplainedAndLiftedOnlyOnTheUsersWord) {
    home.enableLog();
    platform.recordingAllowed = false;
    platform.freezeFailure = {platform::FreezeFailure::Reason::deniedOnGnome, ""};
    app.snapStart();
    EXPECT_EQ(platform.count("forgetScreenshotRefusal"), 0u);
    QMessageBox* question = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "question" && widget->isVisible()) question = qobject_cast<QMessageBox*>(widget);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().startsWith("GNOME is set to deny screenshots to Zelko"))
        << question->text().toStdString();
    EXPECT_EQ(home.logLines(), std::vector<std::string>{"screen capture failed: " + question->text().toStdString()});

    platform.recordingAllowed = true;
    platform.freezeFailure = {};
    QPushButton* askAgain = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == ScreenPermission::askAgain) askAgain = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(askAgain);
    askAgain->click();
    EXPECT_EQ(platform.count("forgetScreenshotRefusal"), 1u);
    EXPECT_EQ(platform.count("freeze"), 2u);
    EXPECT_TRUE(Capture::selecting());
    Capture::cancel();
}

// Any other failure is told as it is, and nothing is lifted.
TEST_F(SnapFlow, AnotherFailureIsToldAsItIs) {
    platform.freezeFailure = {platform::FreezeFailure::Reason::portalAbsent, ""};
    app.snapStart();
    QMessageBox* message = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "message" && widget->isVisible()) message = qobject_cast<QMessageBox*>(widget);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "Zelko needs xdg-desktop-portal to see the screen on Wayland. Install "
                               "xdg-desktop-portal and your desktop's portal backend.");
    EXPECT_EQ(platform.count("forgetScreenshotRefusal"), 0u);
    message->close();
}

TEST_F(SnapFlow, AGrabIsReadIntoItsPopupAndItsFileRemoved) {
    test::FakeHttpServer server;
    server.enqueue(test::Reply::json(
        R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})")
                       .after(std::chrono::milliseconds(300)));
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    test::startImages();
    const auto png = home.path() / "tmp/orvane-TEST.png";
    vips::VImage::black(200, 100, vips::VImage::option()->set("bands", 3)).write_to_file(png.c_str());

    const auto popup = app.translate({png.string(), {100, 100, 400, 200}, 1});
    ASSERT_EQ(Popup::current(), popup);
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::reading);  // returned before the reading ends
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->phase() != PopupModel::Phase::reading; }));
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::done);
    EXPECT_EQ(popup->model()->reading().englishForCopy(), "Closed");
    EXPECT_TRUE(test::processUntil([&] { return !std::filesystem::exists(png); }));
}

// The release on the selection screen opens the popup at once, still
// reading; the reading's thread then cuts the snap from the frozen picture,
// the server gets it, the reading shows and the file goes.
TEST_F(SnapFlow, TheReleaseOpensThePopupAndTheSnapIsCutForItsReading) {
    test::FakeHttpServer server;
    server.enqueue(test::Reply::json(
        R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})"));
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    app.snapStart();
    QWidget* selection = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "selection" && widget->isVisible()) selection = widget;
    ASSERT_TRUE(selection);
    drag(selection);

    const std::shared_ptr<Popup> popup = Popup::current();
    ASSERT_TRUE(popup) << "no popup at the release";
    EXPECT_TRUE(popup->panel()->isVisible());
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::reading);
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->phase() != PopupModel::Phase::reading; }));
    EXPECT_EQ(popup->model()->phase(), PopupModel::Phase::done) << popup->model()->message();
    EXPECT_EQ(popup->model()->reading().englishForCopy(), "Closed");
    ASSERT_EQ(server.count(), 1u);
    // The server got the cut snap's picture (a JPEG: "/9j/" in base64).
    const std::string body = server.received().at(0).body;
    EXPECT_NE(body.find("\"image\":\"/9j/"), std::string::npos) << body.substr(0, 200);
    EXPECT_TRUE(test::processUntil([&] { return std::filesystem::is_empty(home.path() / "tmp"); }));
}

// Whether a key is stored is asked at the press, without a prompt, while the
// user drags: with none stored the reading asks the keyring nothing more,
// and with one stored it still reads it (the lookup that may prompt).
TEST_F(SnapFlow, ThePressAsksWhetherAKeyIsStoredAndTheReadingLooksItUpOnlyThen) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "a key stored" : "no key stored");
        test::FakeHttpServer server;
        server.enqueue(test::Reply::json(
            R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})"));
        test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
        test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
        // Locked, so that the fake tells a lookup (which could prompt) from
        // the question whether a key is stored.
        platform.keyringLocked = true;
        platform.secrets.clear();
        if (stored) platform.secrets[{"Zelko", "openai"}] = "sk-stored";
        std::atomic<int> lookups = 0;
        platform.secretGate = [&lookups](const std::string& call) {
            if (call == "readSecret") ++lookups;
        };
        app.snapStart();
        QWidget* selection = selectionShown();
        ASSERT_TRUE(selection);
        drag(selection);
        const std::shared_ptr<Popup> popup = Popup::current();
        ASSERT_TRUE(popup) << "no popup at the release";
        ASSERT_TRUE(test::processUntil([&] { return popup->model()->phase() != PopupModel::Phase::reading; }));
        EXPECT_EQ(popup->model()->reading().englishForCopy(), "Closed") << popup->model()->message();
        EXPECT_EQ(lookups.load(), stored ? 1 : 0);
        popup->close();
        platform.secretGate = nullptr;
    }
}

// The key lookup waits on the keyring's unlock prompt over the popup: a
// click in another program meanwhile (on the prompt) leaves the popup open
// for the reading that follows; once the lookup is over, such a click
// closes the popup again.
TEST_F(SnapFlow, AClickWhileTheKeyLookupWaitsLosesNoReading) {
    test::FakeHttpServer server;
    server.enqueue(test::Reply::json(
        R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})"));
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    std::promise<void> asked, answered;
    std::shared_future<void> answer = answered.get_future().share();
    std::atomic<bool> prompted = false;
    platform.secretGate = [&asked, &prompted, answer](const std::string& call) {
        if (call != "readSecret" || prompted.exchange(true)) return;
        asked.set_value();
        answer.wait();
        throw std::runtime_error("the user dismissed the unlock prompt");
    };
    test::startImages();
    const auto png = home.path() / "tmp/orvane-PROMPT.png";
    vips::VImage::black(200, 100, vips::VImage::option()->set("bands", 3)).write_to_file(png.c_str());

    const auto popup = app.translate({png.string(), {100, 100, 400, 200}, 1});
    std::future<void> prompt = asked.get_future();
    ASSERT_TRUE(test::processUntil([&] { return prompt.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    platform.clickOutside();
    EXPECT_FALSE(popup->closed()) << "a click on the prompt closed the popup";
    answered.set_value();
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->phase() != PopupModel::Phase::reading; }));
    EXPECT_FALSE(popup->closed());
    EXPECT_EQ(popup->model()->reading().englishForCopy(), "Closed");
    platform.clickOutside();
    EXPECT_TRUE(popup->closed()) << "a click elsewhere no longer closes the popup";
}

TEST_F(SnapFlow, AClosedPopupStillGetsItsResultAndTheFileStillGoes) {
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", "http://127.0.0.1:9/api/zelko");
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    test::ScopedEnvironment translator("ZELKO_TRANSLATE_BASE_URL", "http://127.0.0.1:9");
    const auto png = home.path() / "tmp/orvane-BROKEN.png";
    test::writeFile(png, "not a picture");
    const auto first = app.translate({png.string(), {100, 100, 400, 200}, 1});
    const auto second = Popup::over(platform, {600, 300, 400, 200});  // the next snap closes the first popup
    EXPECT_TRUE(first->closed());
    ASSERT_TRUE(test::processUntil([&] { return first->model()->phase() != PopupModel::Phase::reading; }, 20000));
    EXPECT_EQ(first->model()->phase(), PopupModel::Phase::failed);
    EXPECT_FALSE(first->model()->message().empty());
    EXPECT_TRUE(test::processUntil([&] { return !std::filesystem::exists(png); }));
    EXPECT_EQ(Popup::current(), second);
}

// The popup's window is built at the press, while the user drags, and the
// release shows that window, asked to show while the selection screen is
// still up; a cancelled drag leaves no window behind.
TEST_F(SnapFlow, ThePressBuildsTheWindowTheReleaseShowsAndACancelLeavesNone) {
    test::FakeHttpServer server;
    server.enqueue(test::Reply::json(
        R"({"ok":true,"reading":{"kind":"text","items":[{"sender":"","phone":"","time":"","mine":false,"original":"סגור","english":"Closed"}]}})"));
    test::ScopedEnvironment endpoint("ZELKO_ENDPOINT", server.url("/api/zelko"));
    test::ScopedEnvironment fresh("OV_TEST_FRESH_MAC", "1");
    const std::set<PopupPanel*> before = popupWindows();
    app.snapStart();
    QWidget* selection = selectionShown();
    ASSERT_TRUE(selection);
    QTest::mousePress(selection, Qt::LeftButton, {}, QPoint(100, 400));
    EXPECT_EQ(popupWindows().size(), before.size() + 1) << "no window built at the press";
    QTest::keyClick(selection, Qt::Key_Escape);
    EXPECT_FALSE(Capture::busy());
    EXPECT_EQ(popupWindows(), before) << "the cancelled drag left a window behind";

    app.snapStart();
    selection = selectionShown();
    ASSERT_TRUE(selection);
    QTest::mousePress(selection, Qt::LeftButton, {}, QPoint(100, 400));
    std::set<PopupPanel*> prepared;
    for (PopupPanel* panel : popupWindows())
        if (!before.count(panel)) prepared.insert(panel);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_TRUE((*prepared.begin())->isHidden());
    QPointer<QWidget> stillSelecting = selection;
    std::optional<bool> selectionUpAtShow;
    ShowWatch watch([&] { selectionUpAtShow = stillSelecting && stillSelecting->isVisible(); });
    (*prepared.begin())->installEventFilter(&watch);
    QTest::mouseMove(selection, QPoint(400, 600));
    QTest::mouseRelease(selection, Qt::LeftButton, {}, QPoint(400, 600));

    const std::shared_ptr<Popup> popup = Popup::current();
    ASSERT_TRUE(popup) << "no popup at the release";
    (*prepared.begin())->removeEventFilter(&watch);
    EXPECT_EQ(popup->panel(), *prepared.begin());
    EXPECT_TRUE(popup->panel()->isVisible());
    EXPECT_EQ(selectionUpAtShow, std::optional<bool>(true));
    EXPECT_EQ(selectionShown(), nullptr);
    EXPECT_EQ(popupWindows().size(), before.size() + 1);
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->phase() != PopupModel::Phase::reading; }));
    EXPECT_EQ(popup->model()->reading().englishForCopy(), "Closed");
}

}  // namespace
}  // namespace zelko
