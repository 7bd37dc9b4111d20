#include "main/App.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Pipeline/Fail.h"
#include "Pipeline/Log.h"
#include "main/Icon.h"
#include "main/SavedImage.h"

namespace zelko {

App::App(platform::Platform& platform, std::vector<std::string> args)
    : platform_(platform), args_(std::move(args)) {}

void App::didFinishLaunching() {
    const Launch::Mode mode = Launch::dispatch(args_);
    if (std::holds_alternative<Launch::NormalStart>(mode)) {
        Launch::start(platform_, *this, [this] { snap(); });
        return;
    }
    runMode(mode);
}

namespace {
// Modes end the process themselves, possibly from a worker thread while the
// event loop runs, so static destructors are skipped on purpose.
[[noreturn]] void end(int status) {
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}
}  // namespace

void App::runMode(const Launch::Mode& mode) {
    if (const auto* ocr = std::get_if<Launch::OcrMode>(&mode)) {
        std::thread([path = ocr->path, args = args_] {
            SavedImage::run(path, args, std::cout);
            end(0);
        }).detach();
        return;
    }
    if (const auto* icon = std::get_if<Launch::MenubarIconMode>(&mode)) {
        Icon::writeLarge(QString::fromStdString(icon->path));
        end(0);
    }
    // The remaining modes arrive with the parts they drive.
    std::fprintf(stderr, "zelko: this mode is not available in this build\n");
    end(1);
}

void App::showStatusItem() {
    item_ = new QSystemTrayIcon(this);
    // Trays do not tint icons, so the icon takes the panel's text colour.
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    const double scale = qApp->devicePixelRatio();
    item_->setIcon(QIcon(QPixmap::fromImage(Icon::menuBarIcon(scale, colour))));
    item_->setToolTip("Zelko");
    item_->show();
}

void App::buildMenu() {
    auto* menu = new QMenu();
    menu->addAction("Quit Zelko", qApp, &QCoreApplication::quit);
    if (item_) item_->setContextMenu(menu);
}

void App::snap() {
    // The snap flow arrives with screen capture and the popup.
    log("snap: not available in this build");
}

}  // namespace zelko
