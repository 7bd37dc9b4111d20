#include "Capture/Capture.h"

#include <QTimer>

#include <filesystem>

#include "Directories.h"
#include "Pipeline/Log.h"

namespace zelko::Capture {

namespace {
// The one interactive capture that may run.
struct Session {
    bool busy = false;
    std::optional<Point> start;
    std::optional<Point> end;
    bool buttonWasDown = false;
};
Session session;

void sample(platform::Platform& platform) {
    const bool down = platform.leftButtonDown();
    if (down && !session.buttonWasDown) {
        session.start = platform.pointer();
        session.end.reset();
    }
    if (!down && session.buttonWasDown) session.end = platform.pointer();
    session.buttonWasDown = down;
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}
}  // namespace

bool busy() { return session.busy; }

void interactive(platform::Platform& platform, std::function<void(std::optional<Grab>)> completion) {
    if (session.busy) return;
    session = Session{true, std::nullopt, std::nullopt, false};
    const std::string png = snapPath(Directories::temporary());

    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1000 / 120);
    QObject::connect(timer, &QTimer::timeout, [&platform] { sample(platform); });
    timer->start();

    platform.startScreenshot({png, platform::ScreenshotRequest::Kind::interactive, {}}, [&platform, png, timer, completion](const std::string& failure) {
        timer->stop();
        timer->deleteLater();
        if (!failure.empty()) {
            session.busy = false;
            log("screencapture failed: " + failure);
            completion(std::nullopt);
            return;
        }
        const Point pointer = platform.pointer();
        if (session.start && !session.end) session.end = pointer;
        session.busy = false;
        if (!exists(png)) {
            log("cancelled");
            completion(std::nullopt);
            return;
        }
        const auto screens = platform.screens();
        const Rect rect = rectFor(pictureSize(png), session.start, session.end, pointer, screens);
        completion(Grab{png, rect, scaleAt(session.end.value_or(pointer), screens)});
    });
}

std::optional<Grab> region(platform::Platform& platform, const Rect& topLeft) {
    const std::string png = snapPath(Directories::temporary());
    platform.takeScreenshot({png, platform::ScreenshotRequest::Kind::region, topLeft});
    if (!exists(png)) return std::nullopt;
    const auto screens = platform.screens();
    const Rect rect = toGlobal(topLeft, screens);
    return Grab{png, rect, scaleAt({rect.x + rect.width / 2, rect.y + rect.height / 2}, screens)};
}

}  // namespace zelko::Capture
