// The process entry: answers --help and --version, refuses a command line
// that is not ours and a start that needs a desktop where there is none,
// picks a Qt platform, makes the one App and runs the event loop.
#include <QApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <variant>

#include "session/ForSession.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "base/Names.h"
#include "app/App.h"
#include "app/Startup.h"
#include "cli/CommandLine.h"
#include "reader/Execute.h"

namespace {
bool waylandReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    wl_display_disconnect(display);
    return true;
}

bool x11Reachable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

// A native Wayland client in a Wayland session (Qt 6.4 would pick X11 through
// XWayland on some desktops); modes that draw nothing on screen must also run
// where no display is reachable. Returns the platform Qt will use.
std::string chooseQtPlatform() {
    const char* forced = std::getenv("QT_QPA_PLATFORM");
    const bool wayland = !forced && waylandReachable();
    const auto choice = zelko::Startup::qtPlatform(forced != nullptr, wayland, !forced && !wayland && x11Reachable());
    if (choice) setenv("QT_QPA_PLATFORM", choice->c_str(), 1);
    if (forced) return forced;
    return choice.value_or("xcb");
}

// Without XDG_RUNTIME_DIR (a terminal over SSH, a cron job) Qt announces on
// standard error that it falls back to a runtime folder of its own. The modes
// that draw nothing on screen never use that folder, and their standard error
// is for their own words; every other message still goes through.
void quietRuntimeFolderNotice() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
        if (previous) return previous(type, context, text);
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    });
}

// sway 1.7 (wlroots 0.15) sends wl_keyboard.leave two or three times for one
// surface when a keyboard leaves the seat, as a virtual keyboard that a tool
// makes for one key (wtype) does: Qt takes the first and warns of a
// compositor bug at each of the others. Nothing of Zelko's is wrong there,
// and the warning at every such key would bury the ones that matter.
void quietRepeatedKeyboardLeave() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        using namespace zelko::Names::QtWarning;
        if (type == QtWarningMsg && context.category && std::strcmp(context.category, repeatedLeaveCategory) == 0 &&
            text.startsWith(repeatedLeave))
            return;
        if (previous) return previous(type, context, text);
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    });
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (const auto status = zelko::CommandLine::answer(args)) return *status;

    const zelko::CommandLine::Mode mode = zelko::CommandLine::dispatch(args);
    // Reading a saved image is the reader program's (the zelko executable
    // hands it over before this library is loaded); it needs nothing of Qt.
    if (std::holds_alternative<zelko::CommandLine::OcrMode>(mode)) {
        zelko::Reader::execute(argv);
        zelko::CommandLine::end(zelko::CommandLine::failed);
    }
    quietRepeatedKeyboardLeave();
    if (std::holds_alternative<zelko::CommandLine::TrayIconMode>(mode) ||
        std::holds_alternative<zelko::CommandLine::PreviewMode>(mode))
        quietRuntimeFolderNotice();
    // Refused before Qt starts: an agent nobody can see would run for ever,
    // and would still turn on the start at login.
    const std::string platformName = chooseQtPlatform();
    if (const auto refusal =
            zelko::CommandLine::withoutDesktop(mode, zelko::CommandLine::snapRequested(args), platformName)) {
        std::fprintf(stderr, "zelko: %s\n", refusal->c_str());
        zelko::CommandLine::end(zelko::CommandLine::failed);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Zelko");
    // The desktop entry's name is the Wayland app id: desktops find Zelko's
    // name, icon and stored permissions through it.
    QGuiApplication::setDesktopFileName(ZELKO_APP_ID);
    QApplication::setQuitOnLastWindowClosed(false);

    static const std::unique_ptr<zelko::platform::Platform> platform = zelko::platform::forSession();
    static zelko::App delegate(*platform, args);
    QTimer::singleShot(0, &delegate, [] {
        try {
            delegate.start();
        } catch (const std::exception& error) {
            zelko::log("start failed: " + zelko::fullDescription(error));
        }
    });
    application.exec();
    return 0;
}
