/*
 * Runs one interactive capture at a time, or snaps a fixed region at once. The interactive path
 * freezes the desktop, shows a selection screen over it, cuts the chosen box into a PNG and hands
 * the path, box and scale to the completion. A file-wide session carries the state between these
 * callbacks, and it is cleared before the completion is called on each path, so a completion may
 * start the next capture.
 */
#include "Capture/Capture.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>

#include <filesystem>

#include "Capture/Selection.h"
#include "Capture/SelectionScreen.h"
#include "Directories.h"
#include "Pipeline/Fail.h"
#include "Pipeline/Log.h"
#include "Pipeline/PrivateFile.h"

namespace zelko::Capture {

namespace {
// The one interactive capture that may run.
struct Session {
    bool busy = false;
    // Turns null by itself once the screen is deleted, so cancel() cannot reach a dead one.
    QPointer<SelectionScreen> screen;
};
Session session;

// The error code overload makes an unreadable path count as absent instead of throwing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// The box's pixels of the frozen picture, as a private PNG file.
void cut(const SelectionScreen::Choice& choice, const std::string& png) {
    const platform::Picture& picture = choice.picture;
    const QImage whole = imageOf(picture);
    // The box is in global points, while QImage::copy wants pixels of this picture, so it is
    // converted with the picture's own screen and size.
    const Selection::PixelRect area = Selection::pixelsOf(choice.box, picture.screen, picture.width, picture.height);
    const QImage part = whole.copy(area.x, area.y, area.width, area.height).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: the file lives only until the reading has ended.
    if (!part.save(&buffer, "PNG", 80)) throw Fail("Could not save the snap");
    PrivateFile::write(png, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
}  // namespace

bool busy() { return session.busy; }

void cancel() {
    // While the desktop is still being frozen there is no screen yet, and a cancel then has no
    // effect.
    if (session.screen) session.screen->cancel();
}

void interactive(platform::Platform& platform, std::function<void(std::optional<Grab>)> completion) {
    if (session.busy) return;
    // Marked busy before freeze(), so that a second call is turned away even before the selection
    // screen exists.
    session = Session{true, nullptr};
    platform.freeze([completion](std::optional<platform::FrozenDesktop> desktop, const std::string& failure) {
        if (!desktop) {
            session.busy = false;
            log("screen capture failed: " + failure);
            completion(std::nullopt);
            return;
        }
        session.screen = new SelectionScreen(std::move(*desktop), [completion](std::optional<SelectionScreen::Choice> choice) {
            // This callback is called from inside the screen's own finish(), so deletion has to
            // wait for the event loop.
            if (session.screen) session.screen->deleteLater();
            session = Session{};
            if (!choice) {
                log("cancelled");
                completion(std::nullopt);
                return;
            }
            const std::string png = snapPath(Directories::temporary());
            try {
                cut(*choice, png);
            } catch (const std::exception& error) {
                log("screen capture failed: " + fullDescription(error));
                completion(std::nullopt);
                return;
            }
            completion(Grab{png, choice->box, choice->picture.screen.scale > 0 ? choice->picture.screen.scale : 1});
        });
    });
}

std::optional<Grab> region(platform::Platform& platform, const Rect& topLeft) {
    const std::string png = snapPath(Directories::temporary());
    platform.takeScreenshot({png, platform::ScreenshotRequest::Kind::region, topLeft});
    // The file's presence is the only sign of success looked at here.
    if (!exists(png)) return std::nullopt;
    const auto screens = platform.screens();
    const Rect rect = toGlobal(topLeft, screens);
    // The middle of the region picks the scale, so a region across two screens takes that of the
    // screen holding its centre.
    return Grab{png, rect, scaleAt({rect.x + rect.width / 2, rect.y + rect.height / 2}, screens)};
}

}  // namespace zelko::Capture
