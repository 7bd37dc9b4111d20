#pragma once
// The application: one instance per process. It decides once, from the
// arguments, between a command-line mode and the normal start, and owns the
// tray icon of the normal start.
#include <QObject>
#include <QSystemTrayIcon>

#include <string>
#include <vector>

#include "Platform.h"
#include "main/Launch.h"

namespace zelko {

class App : public QObject, public Launch::Shell {
    Q_OBJECT
public:
    App(platform::Platform& platform, std::vector<std::string> args);

    // Runs once the event loop has started.
    void didFinishLaunching();

    void showStatusItem() override;
    void buildMenu() override;

    const std::vector<std::string>& args() const { return args_; }
    QSystemTrayIcon* item() const { return item_; }

private:
    void runMode(const Launch::Mode& mode);
    void snap();

    platform::Platform& platform_;
    std::vector<std::string> args_;
    QSystemTrayIcon* item_ = nullptr;
};

}  // namespace zelko
