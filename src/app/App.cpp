#include "app/App.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <thread>

#include "readers/KeyStore.h"
#include "capture/Capture.h"
#include "imaging/Imaging.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "base/Log.h"
#include "base/Names.h"
#include "app/Dialogs.h"
#include "icons/Icon.h"
#include "app/Menu.h"
#include "popup/Preview.h"
#include "app/Reopen.h"
#include "readers/ReadingPipeline.h"
#include "geometry/Region.h"
#include "demo/Demo.h"
#include "popup/Popup.h"
#include "popup/PopupPanel.h"
#include "desktop/StatusNotifierItem.h"
#include "base/Clock.h"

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
    // not leave it without the image module it loads at its first snap.
    Imaging::hold();
    Reopen::listen(this, [this](Reopen::Request request) {
        if (request == Reopen::Request::snap) snapStart();
        else reopen();
    });
    platform_.watchDarkPreference([this](std::optional<bool> dark) { setDarkPreference(dark); });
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
    if (snap) snapStart();
    // The greeting says how to start a snap, which the desktop may not have
    // told yet.
    else if (started.firstStart && hotKey_) reopen();
    else if (started.firstStart) greetWhenHotKeyKnown_ = true;
}

void App::runMode(const CommandLine::Mode& mode) {
    // --ocr never reaches here: the process entry runs it before Qt starts.
    if (const auto* icon = std::get_if<CommandLine::TrayIconMode>(&mode)) {
        Icon::writeLarge(QString::fromStdString(icon->path));
        end(0);
    }
    if (const auto* preview = std::get_if<CommandLine::PreviewMode>(&mode)) {
        Preview::run([this](const std::string& png) { return Pipeline::reading(platform_, png, 2); }, preview->first,
                     preview->second, CommandLine::has(args_, Names::Option::showOriginal), std::cout, [] { end(0); });
        return;
    }
    const bool needsScreen = std::holds_alternative<CommandLine::RegionMode>(mode) || std::holds_alternative<CommandLine::DemoMode>(mode);
    const QString session = QGuiApplication::platformName();
    if (needsScreen && session != "xcb" && session != "wayland") {
        std::fprintf(stderr, "zelko: --region and --demo need a desktop session (neither WAYLAND_DISPLAY nor DISPLAY "
                             "reaches one)\n");
        end(1);
    }
    if (const auto* region = std::get_if<CommandLine::RegionMode>(&mode)) return snapRegion(region->rectangle);
    if (const auto* demo = std::get_if<CommandLine::DemoMode>(&mode)) {
        Demo::run(platform_, demo->style, demo->drag, demo->shot,
                  [this](const Capture::Grab& grab, std::optional<std::string> shot, std::function<void()> cleanup) {
                      snapAndPrint(grab, std::move(shot), std::move(cleanup));
                  });
        return;
    }
    // The remaining modes arrive with the parts they drive.
    std::fprintf(stderr, "zelko: this mode is not available in this build\n");
    end(1);
}

void App::showTrayIcon() {
    // Zelko's own item appears whenever a panel does, before or after Zelko
    // starts; Qt's looks for a panel once.
    if (platform::StatusNotifierItem::preferred()) {
        statusItem_ = new platform::StatusNotifierItem(this);
        statusItem_->setToolTip("Zelko");
        // Only from hosts that cannot show a menu read over D-Bus: X11 lets
        // Zelko open it at the icon, Wayland would open it as a window in the
        // middle of the screen, so the actions window serves there.
        connect(statusItem_, &platform::StatusNotifierItem::menuRequested, this, [this](QPoint at) {
            if (QGuiApplication::platformName() != "xcb") return showActions();
            if (menu_) menu_->popup(at);
        });
        return paintStatusItem();
    }
    item_ = new QSystemTrayIcon(this);
    paintStatusItem();
    item_->setToolTip("Zelko");
    // A left click opens the menu too: most trays only send it a right click.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    item_->show();
}

void App::paintStatusItem() {
    if (!item_ && !statusItem_) return;
    // Trays do not tint icons: white on a dark desktop, black on a light one,
    // and the panel's text colour when the desktop states no preference.
    const QColor colour = darkPreference_ ? (*darkPreference_ ? QColor(Qt::white) : QColor(Qt::black))
                                          : QGuiApplication::palette().color(QPalette::WindowText);
    const QIcon icon = Icon::trayIcon(colour);
    if (item_) item_->setIcon(icon);
    if (statusItem_) statusItem_->setIcon(icon);
}

void App::setDarkPreference(std::optional<bool> dark) {
    darkPreference_ = dark;
    paintStatusItem();
    Popup::setDarkPreference(dark);
}

std::vector<Menu::Item> App::menuItems() {
    return Menu::items(keySaved_, platform_.autostartEnabled(), hotKey_.value_or(platform::HotKey{}));
}

void App::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    for (const Menu::Item& entry : menuItems()) {
        if (entry.title.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        connect(action, &QAction::triggered, this, [this, choice = entry.action] { runMenuAction(choice); });
    }
    // Whatever changed outside Zelko (the autostart entry, the keyring) shows
    // each time the menu opens.
    connect(menu.get(), &QMenu::aboutToShow, this, [this] {
        updateMenu();
        refreshKeyState();
    });
    if (item_) item_->setContextMenu(menu.get());
    if (statusItem_) statusItem_->setMenu(menu.get());
    // The old menu may be the one whose action is running right now.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void App::updateMenu() {
    const std::vector<Menu::Item> items = menuItems();
    if (menu_) {
        const QList<QAction*> actions = menu_->actions();
        for (qsizetype index = 0; index < actions.size() && index < static_cast<qsizetype>(items.size()); ++index) {
            if (items[index].title.empty()) continue;
            actions[index]->setText(QString::fromStdString(items[index].title));
            actions[index]->setChecked(items[index].checked);
        }
    }
    if (actionsWindow_ && actionsWindow_->isVisible()) actionsWindow_->present(items, hotKey_.value_or(platform::HotKey{}));
}

void App::runMenuAction(Menu::Action action) {
    switch (action) {
    case Menu::Action::translate:
        return grabFromMenu();
    case Menu::Action::askForKey:
        return askForKey();
    case Menu::Action::toggleLogin:
        return toggleLogin();
    case Menu::Action::quit:
        QCoreApplication::quit();
        return;
    case Menu::Action::none:
        return;
    }
}

void App::offMainThread(std::function<void()> job) {
    keyring_.post(this, [job = std::move(job)] {
        job();
        return KeyringThread::Answer();
    });
}

void App::refreshKeyState() {
    keyring_.post(this, [&platform = platform_, this] {
        const bool saved = KeyStore::saved(platform);
        return KeyringThread::Answer([this, saved] {
            keySaved_ = saved;
            updateMenu();
        });
    });
}

void App::snapStart() {
    // The hotkey again while the screen is frozen, or while the desktop still
    // asks for permission, gives up the snap.
    if (Capture::busy()) return Capture::cancel();
    // The free reader's engine and the image library load while the user drags.
    OCR::warm();
    Imaging::preload();
    grab();
}

void App::explainRefusal(const std::string& failure) {
    if (refusalMessage_) refusalMessage_->close();
    refusalMessage_ = Dialogs::ask(failure, ScreenPermission::askAgain, ScreenPermission::close,
                                   [this](bool askAgain) {
                                       if (!askAgain) return;
                                       log(Names::LogLine::askingAgain);
                                       platform_.forgetScreenshotRefusal();
                                       snapStart();
                                   });
}

void App::grabFromMenu() {
    QTimer::singleShot(300, this, [this] { snapStart(); });
}

void App::grab() {
    Capture::interactive(
        platform_, [this](std::optional<Capture::Grab> grabbed) {
            if (grabbed) translate(*grabbed);
        },
        [this](const std::string& failure) {
            // The user's own "Deny" in the desktop's dialog is kept by the
            // desktop: the words say how to lift it.
            if (!platform_.screenshotsAllowed()) return explainRefusal(failure);
            Dialogs::tell(failure);
        },
        [this](platform::FreezeWait wait) {
            if (permissionNote_) permissionNote_->close();
            if (wait == platform::FreezeWait::permission)
                permissionNote_ = Dialogs::note(ScreenPermission::waiting, ScreenPermission::cancel,
                                                [] { Capture::cancel(); });
        });
}

std::shared_ptr<Popup> App::translate(const Capture::Grab& grab) {
    std::optional<Popup::Host> host;
    if (const std::optional<Capture::Stage> stage = Capture::stage()) host = Popup::Host{stage->window, stage->screen};
    std::shared_ptr<Popup> popup = Popup::over(platform_, grab.rect, host);
    if (host) {
        // The popup and its stage end together, whichever the user ends.
        std::weak_ptr<Popup> weak = popup;
        Capture::whenStageEnds([weak] {
            if (auto open = weak.lock()) open->close();
        });
        popup->whenClosed = [] { Capture::closeStage(); };
    }
    std::thread([this, grab, popup] {
        // The popup is updated even when it was closed meanwhile; the file
        // goes only after that update has run.
        Pipeline::readSnap(Pipeline::Readers::real(platform_), grab.png, grab.pixelsPerPoint,
                           [&](const std::optional<Reading>& reading, const std::string& message) {
                               QMetaObject::invokeMethod(
                                   qApp,
                                   [&] {
                                       if (reading) popup->done(*reading);
                                       else popup->failed(message, "");
                                   },
                                   Qt::BlockingQueuedConnection);
                           });
    }).detach();
    return popup;
}

void App::snapRegion(const std::string& text) {
    std::optional<Capture::Grab> grab;
    if (const auto rect = Region::parse(text)) grab = Capture::region(platform_, *rect);
    if (!grab) {
        std::cout << Names::Printed::badRegion << "\n";
        end(1);
    }
    snapAndPrint(*grab, CommandLine::shotPath(args_), [] {});
}

void App::snapAndPrint(const Capture::Grab& grab, std::optional<std::string> shot, std::function<void()> cleanup) {
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<Popup> popup = translate(grab);
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [=, this] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const PopupModel& model = *popup->model();
        if (model.phase() == PopupModel::Phase::reading && seconds < 10) return;
        poll->stop();
        std::cout << Names::Printed::popupReady << Clock::seconds(std::chrono::duration<double>(seconds)) << "\n"
                  << "box (cocoa): " << Region::describe(grab.rect) << "\npopup: " << Region::describe(popup->frame())
                  << "\n";
        if (model.phase() == PopupModel::Phase::failed) std::cout << Names::Printed::failed << model.message() << "\n";
        else std::cout << model.reading().englishForCopy() << "\n";
        std::cout << std::flush;
        if (CommandLine::has(args_, Names::Option::showOriginal)) {
            popup->model()->setShowOriginal(true);
            popup->fit();
        }
        QTimer::singleShot(600, this, [this, shot, cleanup] {
            if (shot) platform_.takeScreenshot({*shot, platform::ScreenshotRequest::Kind::screen, {}});
            cleanup();
            end(0);
        });
    });
    poll->start();
}

void App::askForKey() {
    const auto [button, text] = Dialogs::askForKey(keySaved_);
    applyKey(button, text);
}

void App::applyKey(KeyDialog::Button button, const std::string& fieldText) {
    if (button == KeyDialog::Button::cancel) return;
    keyring_.post(this, [&platform = platform_, this, button, fieldText] {
        std::optional<std::string> failure;
        try {
            KeyDialog::apply(platform, button, fieldText);
        } catch (const Fail& fail) {
            failure = fail.what();
        }
        // Asked again whatever happened: a save clears the old key first.
        const bool saved = KeyStore::saved(platform);
        return KeyringThread::Answer([this, saved, failure] {
            keySaved_ = saved;
            updateMenu();
            if (failure) Dialogs::tell(*failure);
        });
    });
}

void App::toggleLogin() {
    Menu::toggleLogin(platform_);
    updateMenu();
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
    Dialogs::welcome(keySaved_, hotKey_.value_or(platform::HotKey{}), [this](Welcome::Button button) {
        if (button == Welcome::Button::quit) QCoreApplication::quit();
        // The key dialog waits for its answer: not inside the alert's own
        // signal.
        else if (button == Welcome::Button::key) QTimer::singleShot(0, this, [this] { askForKey(); });
    });
}

void App::showActions() {
    if (!actionsWindow_) {
        actionsWindow_ = new Dialogs::ActionsWindow([this](Menu::Action action) { runMenuAction(action); });
        actionsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    actionsWindow_->present(menuItems(), hotKey_.value_or(platform::HotKey{}));
    refreshKeyState();
}

}  // namespace zelko
