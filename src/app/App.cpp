// The application's start: the arguments decide between a command-line mode
// and the normal start, which becomes the agent or hands over to the one that
// runs; and what a start shows the user once the agent runs.
#include "app/App.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <utility>

#include "app/Quit.h"
#include "app/Reopen.h"
#include "desktop/StatusNotifierItem.h"
#include "base/Memory.h"
#include "reader/WarmReader.h"

namespace zelko {

using CommandLine::end;

App::App(platform::Platform& platform, std::vector<std::string> args)
    : platform_(platform), args_(std::move(args)) {}

App::~App() = default;

void App::start() {
    const CommandLine::Mode mode = CommandLine::dispatch(args_);
    if (!std::holds_alternative<CommandLine::NormalStart>(mode)) return runMode(mode);
    const bool snap = CommandLine::snapRequested(args_);
    switch (Reopen::handOverOrBecomeAgent(snap ? Reopen::Request::snap : Reopen::Request::reopen)) {
    case Reopen::Start::handedOver:
        end(0);
    case Reopen::Start::unanswered:
        std::fprintf(stderr, "zelko: another Zelko is running but does not answer; end it and start Zelko again\n");
        end(1);
    case Reopen::Start::agent:
        break;
    }
    // The agent runs for days: a package upgrade or removal meanwhile must
    // not leave it without the reader and the image module its snaps need.
    Reader::hold();
    Quit::watch(this);
    Memory::returnLargeBlocksAtOnce();
    Reopen::listen(this, [this](Reopen::Request request) {
        if (request == Reopen::Request::snap) snapStart();
        else reopen();
    });
    // The desktop answers later, maybe after this App has gone.
    platform_.watchDarkPreference([app = QPointer<App>(this)](std::optional<bool> dark) {
        if (app) app->setDarkPreference(dark);
    });
    const Startup::Started started = Startup::start(platform_, *this, [this] { snapStart(); },
                                                  [this](platform::HotKey hotKey) {
                                                      hotKey_ = hotKey;
                                                      updateMenu();
                                                      if (greetWhenHotKeyKnown_) {
                                                          greetWhenHotKeyKnown_ = false;
                                                          reopen();
                                                      }
                                                  });
    // The login item may have been registered after the menu was built.
    updateMenu();
    refreshKeyState();
    // A first start greets the user, who learns there that Zelko now opens
    // at login; one that came with a snap greets once the snap is over.
    firstGreeting_ = started.firstStart;
    greetAfterSnap_ = snap && started.firstStart;
    if (snap) snapStart();
    else if (started.firstStart) greet();
}

void App::greet() {
    // The greeting says how to start a snap, which the desktop may not have
    // told yet.
    if (hotKey_) reopen();
    else greetWhenHotKeyKnown_ = true;
}

void App::snapEnded() {
    if (!greetAfterSnap_) return;
    greetAfterSnap_ = false;
    greet();
}

void App::offMainThread(std::function<void()> job) {
    keyring_.post(this, [job = std::move(job)] {
        job();
        return KeyringThread::Answer();
    });
}

void App::reopen() {
    // The tray's watcher answers a moment after the start, and what the first
    // start shows depends on it.
    if (statusItem_ && !statusItem_->hostKnown()) {
        connect(statusItem_, &platform::StatusNotifierItem::hostChanged, this, [this] { reopen(); },
                Qt::SingleShotConnection);
        return;
    }
    // As the tray is now: its panel may have come or gone since the start.
    if (statusItem_ ? !statusItem_->hostPresent() : !QSystemTrayIcon::isSystemTrayAvailable()) return showActions();
    if (!welcome_) {
        const bool startsAtLogin = std::exchange(firstGreeting_, false) && platform_.autostartEnabled();
        welcome_ = Dialogs::welcome(keySaved_, hotKey_.value_or(platform::HotKey{}), startsAtLogin,
                                    [this](Welcome::Button button) {
                                        if (button == Welcome::Button::quit) QCoreApplication::quit();
                                        // The key dialog waits for its answer:
                                        // not inside the alert's own signal.
                                        else if (button == Welcome::Button::key)
                                            QTimer::singleShot(0, this, [this] { askForKey(); });
                                    });
    } else {
        welcome_->raise();
    }
    focus(welcome_);
}

void App::focus(QWidget* window) {
    // The window may be shown after this App has gone (a window outlives
    // the App that made it), and then there is nobody to ask the platform.
    QPointer<QWidget> held = window;
    Dialogs::whenShown(*window, [app = QPointer<App>(this), held] {
        if (app && held) app->platform_.activate(held->winId());
    });
}

}  // namespace zelko
