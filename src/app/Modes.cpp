// The command-line modes that run in the desktop program: --menubar-icon,
// --preview, --region and --demo, and the report a snapped mode prints.
#include "app/App.h"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/Clock.h"
#include "base/Fail.h"
#include "base/Names.h"
#include "base/OutputFile.h"
#include "capture/Capture.h"
#include "demo/Demo.h"
#include "geometry/Region.h"
#include "icons/Icon.h"
#include "ocr/OCR.h"
#include "popup/Popup.h"
#include "popup/Preview.h"
#include "key/Device.h"
#include "key/KeyStore.h"
#include "reader/WarmReader.h"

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
        try {
            OutputFile::checkFolder(icon->path);
            const QByteArray bytes = Preview::png(Icon::large());
            OutputFile::write(icon->path, {bytes.constData(), static_cast<size_t>(bytes.size())});
        } catch (const std::exception& error) {
            std::cout << "error: " << localizedDescription(error) << "\n";
            end(CommandLine::failed);
        }
        end(CommandLine::succeeded);
    }
    if (const auto* preview = std::get_if<CommandLine::PreviewMode>(&mode)) {
        // The reader process reads a private working copy of the file, which
        // goes with what the readers derive from it when the reading ends,
        // however it ends; the user's own file is never touched.
        const auto read = [this](const std::string& input) {
            ReaderProtocol::Request request;
            request.snap = input;
            request.pixelsPerPoint = 2;
            request.device = Device::identifier(platform_);
            request.key = AI::key(platform_);
            request.workingCopy = true;
            return Reader::readOrThrow(request);
        };
        Preview::run(read, preview->first, preview->second, CommandLine::has(args_, Names::Option::showOriginal),
                     std::cout, [](bool succeeded) { end(succeeded ? CommandLine::succeeded : CommandLine::failed); });
        return;
    }
    // The process entry has refused --region and --demo where there is no
    // desktop session.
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
    const auto refuse = [](const std::string& cause) {
        std::cout << Names::Printed::badRegion << ": " << cause << "\n";
        end(CommandLine::failed);
    };
    const auto rect = Region::parse(text);
    if (!rect) refuse(Names::Printed::notFourNumbers);
    if (const auto problem = Region::problem(*rect, platform_.screens())) refuse(*problem);
    const std::optional<Capture::Grab> grab = Capture::region(platform_, ScreenPermission::failureText, *rect);
    if (!grab) refuse(Names::Printed::snapFailed);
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
        // A reading that failed, or never came, fails the mode.
        const bool read = model.phase() == PopupModel::Phase::done;
        if (model.phase() == PopupModel::Phase::failed) std::cout << Names::Printed::failed << model.message() << "\n";
        else if (!read) std::cout << Names::Printed::failed << Names::Printed::noReading << "\n";
        else std::cout << model.reading().englishForCopy() << "\n";
        std::cout << std::flush;
        if (CommandLine::has(args_, Names::Option::showOriginal)) {
            popup->model()->setShowOriginal(true);
            popup->fit();
        }
        QTimer::singleShot(600, this, [this, shot, cleanup, read, png = grab.png] {
            if (shot) platform_.takeScreenshot({*shot, platform::ScreenshotRequest::Kind::screen, {}});
            cleanup();
            // A reading still under way when the process ends would leave the
            // snap and its black-and-white copy in the temporary folder.
            std::error_code ignored;
            if (!read)
                for (const std::string& file : {png, OCR::preparedPath(png)}) std::filesystem::remove(file, ignored);
            end(read ? CommandLine::succeeded : CommandLine::failed);
        });
    });
    poll->start();
}

}  // namespace zelko
