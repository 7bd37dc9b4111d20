// The process entry: answers --help and --version, picks a Qt platform, makes
// the one App and runs the event loop.
#include <QApplication>
#include <QTimer>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "LinuxPlatform.h"
#include "Pipeline/Fail.h"
#include "Pipeline/Http.h"
#include "Pipeline/Log.h"
#include "main/App.h"
#include "main/Launch.h"

namespace {
// Modes that draw nothing on screen must also run where no X server is
// reachable: fall back to Qt's offscreen platform there.
void chooseQtPlatform() {
    if (std::getenv("QT_QPA_PLATFORM")) return;
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    switch (zelko::Launch::info(args)) {
    case zelko::Launch::Info::help:
        std::fputs(zelko::Launch::usage().c_str(), stdout);
        return 0;
    case zelko::Launch::Info::version:
        std::printf("zelko %s\n", ZELKO_VERSION);
        return 0;
    case zelko::Launch::Info::none:
        break;
    }

    zelko::Http::globalInit();
    chooseQtPlatform();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Zelko");
    QApplication::setQuitOnLastWindowClosed(false);

    static zelko::platform::LinuxPlatform platform;
    static zelko::App delegate(platform, args);
    QTimer::singleShot(0, &delegate, [] {
        try {
            delegate.didFinishLaunching();
        } catch (const std::exception& error) {
            zelko::log("start failed: " + zelko::fullDescription(error));
        }
    });
    application.exec();
    return 0;
}
