// The command-line modes that run in the desktop program: --menubar-icon,
// --preview, --region and --demo, and the report a snapped mode prints.
#include "app/App.h"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "base/Clock.h"
#include "base/Names.h"
#include "capture/Capture.h"
#include "demo/Demo.h"
#include "geometry/Region.h"
#include "icons/Icon.h"
#include "popup/Popup.h"
#include "popup/Preview.h"
#include "readers/ReadingPipeline.h"

namespace zelko {

using CommandLine::end;

namespace {
// Where the snapped box and the popup are, as the modes' callers read them.
void printBoxes(const Capture::Grab& grab, const std::shared_ptr<Popup>& popup,
                const std::vector<platform::Screen>& screens) {
    std::cout << Names::Printed::box << Region::describe(Region::bottomLeft(grab.rect, screens)) << "\n"
              << Names::Printed::popup << Region::describe(Region::bottomLeft(popup->frame(), screens)) << "\n";
}
}  // namespace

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
    // The popup of these modes shows the desktop's preference as the agent's
    // does. The desktop answers later, maybe after this App has gone.
    platform_.watchDarkPreference([app = QPointer<App>(this)](std::optional<bool> dark) {
        if (app) app->setDarkPreference(dark);
    });
    if (const auto* region = std::get_if<CommandLine::RegionMode>(&mode)) return snapRegion(region->rectangle);
    if (const auto* demo = std::get_if<CommandLine::DemoMode>(&mode)) {
        Demo::run(platform_, demo->style, demo->drag, demo->shot, ScreenPermission::failureText,
                  [this](const Capture::Grab& grab, std::optional<std::string> shot, std::function<void()> cleanup) {
                      snapAndPrint(grab, std::move(shot), std::move(cleanup));
                  });
        return;
    }
    // The remaining modes arrive with the parts they drive.
    std::fprintf(stderr, "zelko: this mode is not available in this build\n");
    end(1);
}

void App::snapRegion(const std::string& text) {
    std::optional<Capture::Grab> grab;
    if (const auto rect = Region::parse(text)) grab = Capture::region(platform_, ScreenPermission::failureText, *rect);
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
        std::cout << Names::Printed::popupReady << Clock::seconds(std::chrono::duration<double>(seconds)) << "\n";
        printBoxes(grab, popup, platform_.screens());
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

}  // namespace zelko
