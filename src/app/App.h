#pragma once
// The application: one instance per process. It decides once, from the
// arguments, between a command-line mode and the normal start, and owns the
// tray icon, its menu and the snap flow of the running agent.
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "geometry/Geometry.h"
#include "platform/Platform.h"
#include "app/Dialogs.h"
#include "app/KeyringThread.h"
#include "app/Startup.h"
#include "cli/CommandLine.h"
#include "app/Menu.h"

class QMenu;

namespace zelko::platform {
class StatusNotifierItem;
}

namespace zelko {

class Popup;

class App : public QObject, public Startup::Shell {
    Q_OBJECT
public:
    App(platform::Platform& platform, std::vector<std::string> args);
    ~App() override;

    // Runs once the event loop has started.
    void start();

    void showTrayIcon() override;
    void buildMenu() override;
    void offMainThread(std::function<void()> job) override;

    // The snap start: the permission check, then an interactive capture.
    void snapStart();
    // The menu's way in: the same snap start 0.3 seconds later, once the
    // menu has closed.
    void grabFromMenu();
    void grab();
    // Opens the popup over the grab and reads it in the background; returns
    // the popup at once, still reading. The snap file is removed once the
    // popup has its result.
    std::shared_ptr<Popup> translate(const Capture::Grab& grab);
    // The same for a snap chosen on the selection screen: the popup opens
    // first, and the reading's thread cuts and writes the snap's file before
    // it reads it.
    std::shared_ptr<Popup> translateSnap(const Capture::Snap& snap);

    // The --region mode: snaps the rectangle and runs the test, or prints
    // "bad region: " and the cause (not four numbers, an empty box, a box on
    // no screen, a failed snap) and ends with status 1.
    void snapRegion(const std::string& text);
    // Opens the popup over the grab, waits for its reading (at most 10 s),
    // prints what it shows, takes the optional screenshot, runs the clean-up
    // and ends the process: with status 0 when the reading came, 1 when it
    // failed or never came.
    void snapAndPrint(const Capture::Grab& grab, std::optional<std::string> shot, std::function<void()> cleanup);

    void askForKey();
    // Carries out the key dialog's answer on the keyring's thread; the menu
    // follows once the keyring has answered, and a change it refused is told
    // to the user.
    void applyKey(KeyDialog::Button button, const std::string& fieldText);
    void toggleLogin();
    // What a second start of the program shows: the welcome alert, or the
    // window with the menu's actions when there is no tray to hold the menu.
    // Either is shown once: a start while it is open brings it to the front
    // and gives it the keyboard.
    void reopen();
    // Asks the keyring (off the main thread) whether a key is saved; the menu
    // follows when the answer comes.
    void refreshKeyState();
    // Titles and the check mark of the menu (and of the actions window) for
    // the state known now.
    void updateMenu();
    // The desktop's light or dark preference, none when it states none.
    void setDarkPreference(std::optional<bool> dark);

    const std::vector<std::string>& args() const { return args_; }
    QSystemTrayIcon* item() const { return item_; }
    // The tray icon where it is Zelko's own D-Bus item (on Wayland, or with a
    // tray watcher on the bus at the start); item() is none then.
    platform::StatusNotifierItem* statusItem() const { return statusItem_; }
    QMenu* menu() const { return menu_.get(); }
    platform::Platform& platform() { return platform_; }
    const KeyringThread& keyring() const { return keyring_; }

private:
    // Both translate()s: write, when given, makes the grab's file first.
    std::shared_ptr<Popup> translate(const Capture::Grab& grab, std::function<void()> write);
    void runMode(const CommandLine::Mode& mode);
    void runMenuAction(Menu::Action action);
    std::vector<Menu::Item> menuItems();
    // The tray icon in the colour that stands out on the panel.
    void paintStatusItem();
    // The window with the menu's actions, in front.
    void showActions();
    // Gives the window the keyboard once it is on the screen.
    void focus(QWidget* window);
    // The greeting of a first start, once the desktop has told the hotkey.
    void greet();
    // A snap started is over: its popup closed, or it was cancelled or
    // failed. The first start's greeting waits for this when that start
    // was a snap.
    void snapEnded();
    // Tells that the desktop keeps a refusal to show Zelko the screen, in
    // the desktop's words, with the way to have it ask again.
    void explainRefusal(const std::string& failure);

    platform::Platform& platform_;
    std::vector<std::string> args_;
    QSystemTrayIcon* item_ = nullptr;
    platform::StatusNotifierItem* statusItem_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QPointer<Dialogs::ActionsWindow> actionsWindow_;
    QPointer<QWidget> welcome_;
    // The note shown while the desktop asks whether Zelko may see the
    // screen or is slow to give it, and the message about a refusal the
    // desktop keeps.
    QPointer<QWidget> permissionNote_;
    // Whether a key is stored at all, asked without a prompt when the user
    // presses on the selection screen; the release's reading takes it, so
    // that a user without a stored key waits for no keyring lookup.
    std::shared_future<bool> keyStored_;
    QPointer<QWidget> refusalMessage_;
    bool keySaved_ = false;
    // None until the desktop has answered.
    std::optional<platform::HotKey> hotKey_;
    bool greetWhenHotKeyKnown_ = false;
    // A first start through `zelko --snap` greets once that snap is over.
    bool greetAfterSnap_ = false;
    // The first start's greeting is still to come: it says that Zelko now
    // starts at login.
    bool firstGreeting_ = false;
    std::optional<bool> darkPreference_;
    // The application's palette before the preference changed it.
    std::optional<QPalette> desktopPalette_;
    // Last, so that it stops before anything its answers touch goes.
    KeyringThread keyring_;
};

}  // namespace zelko
