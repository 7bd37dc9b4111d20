#pragma once
// The application: one instance per process. It decides once, from the
// arguments, between a command-line mode and the normal start, and owns the
// tray icon, its menu and the snap flow of the running agent.
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capture/Geometry.h"
#include "Platform.h"
#include "main/Launch.h"

class QMenu;

namespace zelko {

class Popup;

class App : public QObject, public Launch::Shell {
    Q_OBJECT
public:
    App(platform::Platform& platform, std::vector<std::string> args);
    ~App() override;

    // Runs once the event loop has started.
    void didFinishLaunching();

    void showStatusItem() override;
    void buildMenu() override;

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

    // The --region mode: snaps the rectangle and runs the test, or prints
    // "bad region" and ends with status 1.
    void testRegion(const std::string& text);
    // Opens the popup over the grab, waits for its reading (at most 10 s),
    // prints what it shows, takes the optional screenshot, runs the clean-up
    // and ends the process with status 0.
    void runTest(const Capture::Grab& grab, std::optional<std::string> shot, std::function<void()> cleanup);

    void askForKey();
    void toggleLogin();
    // What a second start of the program shows.
    void reopen();

    const std::vector<std::string>& args() const { return args_; }
    QSystemTrayIcon* item() const { return item_; }
    QMenu* menu() const { return menu_.get(); }
    platform::Platform& platform() { return platform_; }

private:
    void runMode(const Launch::Mode& mode);

    platform::Platform& platform_;
    std::vector<std::string> args_;
    QSystemTrayIcon* item_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace zelko
