/*
 * Builds maim's command line and runs the tool in a child process without waiting for it. start()
 * scales the region to pixels, passes it through arguments() and reports through whenDone once the
 * process has ended or failed to start.
 */
#include "ScreenshotMaim.h"

#include <QProcess>
#include <QStringList>

#include <cmath>

namespace zelko::platform::ScreenshotMaim {

std::vector<std::string> arguments(const ScreenshotRequest& request) {
    if (!request.region) return {"-s", "-u", request.path};
    const Rect& region = *request.region;
    // Rounds to the nearest pixel, so a width of 20.5 becomes 21.
    const auto whole = [](double value) { return std::to_string(std::lround(value)); };
    return {"-u", "-g", whole(region.width) + "x" + whole(region.height) + "+" + whole(region.x) + "+" + whole(region.y),
            request.path};
}

void start(const ScreenshotRequest& request, double pixelsPerPoint,
           std::function<void(const std::string& failure)> whenDone) {
    // Works on a copy because arguments() expects pixels: at 2 pixels per point, a 300 by 200
    // region at (10, 20) becomes "600x400+20+40".
    ScreenshotRequest inPixels = request;
    if (inPixels.region) {
        Rect& region = *inPixels.region;
        region = {region.x * pixelsPerPoint, region.y * pixelsPerPoint, region.width * pixelsPerPoint,
                  region.height * pixelsPerPoint};
    }
    QStringList list;
    for (const auto& argument : arguments(inPixels)) list << QString::fromStdString(argument);

    auto* process = new QProcess();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto finish = std::make_shared<std::function<void(const std::string&)>>(std::move(whenDone));
    // Any exit reports an empty failure, whatever its code, so the caller learns of a cancelled
    // selection only from the absent file.
    QObject::connect(process, &QProcess::finished, process, [process, finish](int, QProcess::ExitStatus) {
        process->deleteLater();
        if (*finish) (*finish)("");
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as a crash, are still followed by finished; reporting them here too
        // would call whenDone twice.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        if (*finish) (*finish)(process->errorString().toStdString());
    });
    // Started last, so that both handlers are connected before a failure can be signalled.
    process->start("maim", list);
}

}  // namespace zelko::platform::ScreenshotMaim
