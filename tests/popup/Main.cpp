// Runs the popup tests inside a QApplication. The drawing tests always use
// Qt's offscreen platform, so renders do not depend on a display; the window
// tests use the test session's X server, and only list themselves (then
// skip) where there is none.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "popup/Popup.h"
#include "support/FakePlatform.h"

namespace {

// The presenter the popups here open with: clicks in other programs are not
// watched, as on the offscreen platform.
zelko::platform::FakePlatform& presenter() {
    static zelko::platform::FakePlatform fake;
    fake.clicksSeen = false;
    return fake;
}
// The offscreen platform reports every window-manager request it cannot
// honour (raising, masks, size hints); those lines say nothing about the
// tests.
QtMessageHandler standard = nullptr;
void quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    standard(type, context, message);
}

// A program that ends while a closed popup, finished late, still waits for
// its fit: the application goes with the popup's last holder in its queue.
int endWithAFitPending(int argc, char** argv) {
    QApplication application(argc, argv);
    auto popup = zelko::Popup::over(presenter(), {100, 300, 400, 100});
    popup->close();
    popup->done({"text", {{"", "", "", false, "שלום", "Hello"}}});
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
#ifdef ZELKO_OFFSCREEN
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#else
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    standard = qInstallMessageHandler(quieter);
    if (argc > 1 && std::strcmp(argv[1], "--end-with-a-fit-pending") == 0) return endWithAFitPending(argc, argv);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
