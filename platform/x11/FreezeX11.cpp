#include "x11/FreezeX11.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>

#include "screens/ScreensQt.h"

namespace zelko::platform::FreezeX11 {

namespace {
// Children of the root window are stacked bottom to top; those the user can
// see are the window manager's frames (or override-redirect windows such as
// menus), whose geometry is the whole frame, decorations included. The X
// server gives pixels from the same corner as Qt, so only the scale divides.
std::vector<Rect> windowFrames(double pixelsPerPoint) {
    std::vector<Rect> frames;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return frames;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return frames;
    for (unsigned int index = count; index-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[index], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
        const double border = attributes.border_width;
        frames.push_back({attributes.x / pixelsPerPoint, attributes.y / pixelsPerPoint,
                          (attributes.width + 2 * border) / pixelsPerPoint,
                          (attributes.height + 2 * border) / pixelsPerPoint});
    }
    if (children) XFree(children);
    return frames;
}

Picture picture(QScreen& screen, const Screen& described) {
    // The root window's contents under this screen, at its own pixels.
    const QRect area = screen.geometry();
    return ScreensQt::picture(screen.grabWindow(0, 0, 0, area.width(), area.height()).toImage(), described);
}
}  // namespace

std::optional<FrozenDesktop> freeze(FreezeFailure& failure) {
    // In the order of ScreensQt::list(): the primary screen first.
    QList<QScreen*> qtScreens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        qtScreens.removeAll(primary);
        qtScreens.prepend(primary);
    }
    const std::vector<Screen> screens = ScreensQt::list();
    if (qtScreens.isEmpty() || static_cast<size_t>(qtScreens.size()) != screens.size()) {
        failure = {FreezeFailure::Reason::noScreen, ""};
        return std::nullopt;
    }
    FrozenDesktop desktop;
    for (qsizetype index = 0; index < qtScreens.size(); ++index) {
        Picture taken = picture(*qtScreens[index], screens[static_cast<size_t>(index)]);
        if (taken.width == 0 || taken.height == 0) {
            failure = {FreezeFailure::Reason::screenUnreadable, qtScreens[index]->name().toStdString()};
            return std::nullopt;
        }
        desktop.pictures.push_back(std::move(taken));
    }
    const double scale = screens.front().scale > 0 ? screens.front().scale : 1;
    desktop.windows = windowFrames(scale);
    desktop.windowsKnown = true;
    return desktop;
}

}  // namespace zelko::platform::FreezeX11
