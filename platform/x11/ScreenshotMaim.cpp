#include "x11/ScreenshotMaim.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/stat.h>

#include <cmath>

namespace zelko::platform::ScreenshotMaim {

std::vector<std::string> arguments(const ScreenshotRequest& request) {
    using Kind = ScreenshotRequest::Kind;
    if (request.kind == Kind::screen) return {"-u", request.path};
    const Rect& region = request.region;
    const auto whole = [](double value) { return std::to_string(std::lround(value)); };
    return {"-u", "-g", whole(region.width) + "x" + whole(region.height) + "+" + whole(region.x) + "+" + whole(region.y),
            request.path};
}

namespace {
// The tool's argument list with the region turned from points into pixels.
QStringList argumentList(const ScreenshotRequest& request, double pixelsPerPoint) {
    ScreenshotRequest inPixels = request;
    if (inPixels.kind == ScreenshotRequest::Kind::region) {
        Rect& region = inPixels.region;
        // Fractions of a point are dropped before the region becomes pixels.
        const auto pixels = [pixelsPerPoint](double points) { return std::trunc(points) * pixelsPerPoint; };
        region = {pixels(region.x), pixels(region.y), pixels(region.width), pixels(region.height)};
    }
    QStringList list;
    for (const auto& argument : arguments(inPixels)) list << QString::fromStdString(argument);
    return list;
}

// The tool runs without a shell (QProcess starts the program itself), without
// the user's OpenAI key in its environment, and with a umask that keeps the
// snap it writes readable by the user alone.
void prepare(QProcess& process) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("OPENAI_API_KEY");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::umask(077); });
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}
}  // namespace

void run(const ScreenshotRequest& request, double pixelsPerPoint) {
    QProcess process;
    prepare(process);
    process.start("maim", argumentList(request, pixelsPerPoint));
    if (process.waitForStarted(-1)) process.waitForFinished(-1);
}

}  // namespace zelko::platform::ScreenshotMaim
