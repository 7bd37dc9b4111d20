#include "wayland/WaylandPlatform.h"

#include <QBuffer>
#include <QCursor>
#include <QEventLoop>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "wayland/CurrentDesktop.h"
#include "wayland/FreezePortal.h"
#include "wayland/ScreenshotPermission.h"
#include "wayland/ScreenshotPortal.h"
#include "wayland/ShortcutsPortal.h"
#include "wayland/VirtualPointer.h"
#include "base/Log.h"
#include "base/PrivateFile.h"

namespace zelko::platform {

namespace {
// The picture goes to a private file (snaps show whatever was on screen).
// A picture that cannot be written leaves no file, which is how the caller
// learns that the screenshot failed.
void writePrivately(const std::string& path, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return;
    try {
        PrivateFile::write(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    } catch (const std::system_error& error) {
        log("screenshot not written: " + std::string(error.what()));
    }
}
}  // namespace

WaylandPlatform::~WaylandPlatform() = default;

Point WaylandPlatform::pointer() {
    // Known only while the pointer is over one of our windows.
    const QPoint at = QCursor::pos();
    return {double(at.x()), double(at.y())};
}

void WaylandPlatform::registerHotKey(std::function<void()> handler, std::function<void(HotKey)> whenKnown) {
    ShortcutsPortal::bind(std::move(handler), std::move(whenKnown));
}

bool WaylandPlatform::placesWindows() { return false; }

// The popup and the selection screen open inside a full-screen stage here,
// which the compositor draws and blends; there is no hint to give and no
// other program's click to see.
bool WaylandPlatform::compositing() { return true; }

void WaylandPlatform::floatEverywhere(unsigned long) {}

// Only the compositor gives the focus, to a request that carries an
// activation token: Qt's own request sends the token a second start handed
// over (Reopen), and without one the compositor decides alone.
void WaylandPlatform::activate(unsigned long) {}

std::optional<Presenter::ClickWatch> WaylandPlatform::watchOutsideClicks(std::function<void()>) { return std::nullopt; }

void WaylandPlatform::unwatchOutsideClicks(ClickWatch) {}

bool WaylandPlatform::screenshotsAllowed() {
    return !CurrentDesktop::gnome() || ScreenshotPermission::stored() != false;
}

void WaylandPlatform::forgetScreenshotRefusal() {
    if (CurrentDesktop::gnome()) ScreenshotPermission::forget();
}

void WaylandPlatform::freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                             std::function<void(FreezeWait)> whileWaiting) {
    FreezePortal::freeze(std::move(whenReady), std::move(whileWaiting));
}

void WaylandPlatform::cancelFreeze() { FreezePortal::cancel(); }

void WaylandPlatform::takeScreenshot(const ScreenshotRequest& request) {
    std::optional<QImage> whole;
    QEventLoop loop;
    // A fixed region is for tests and demonstrations: nobody is there to
    // answer a permission dialog, so the portal gets the usual time limit.
    ScreenshotPortal::take(false, [&](std::optional<QImage> picture, const FreezeFailure&, const std::string& detail) {
        if (!picture) qWarning("zelko: screenshot portal: %s", detail.c_str());
        whole = std::move(picture);
        loop.quit();
    });
    loop.exec();
    if (!whole) return;
    if (request.kind == ScreenshotRequest::Kind::screen) return writePrivately(request.path, *whole);
    const Rect all = FreezePortal::bounds(screens());
    if (all.width <= 0) return;
    const double scale = whole->width() / all.width;
    // Fractions of a point are dropped before the region becomes pixels, as
    // the X11 tool does.
    const Rect& region = request.region;
    const QRect area(static_cast<int>(std::lround((std::trunc(region.x) - all.x) * scale)),
                     static_cast<int>(std::lround((std::trunc(region.y) - all.y) * scale)),
                     static_cast<int>(std::lround(std::trunc(region.width) * scale)),
                     static_cast<int>(std::lround(std::trunc(region.height) * scale)));
    writePrivately(request.path, whole->copy(area));
}

void WaylandPlatform::postMouse(MouseAction action, Point at) {
    const Rect layout = FreezePortal::bounds(screens());
    VirtualPointer::post(action, {at.x - layout.x, at.y - layout.y}, layout.width, layout.height);
}

}  // namespace zelko::platform
