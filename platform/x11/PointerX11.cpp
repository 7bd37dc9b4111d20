/*
 * Reads the pointer in one round trip to the X server, relative to the root window, and takes the
 * left button from the returned mask.
 */
#include "x11/PointerX11.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace zelko::platform::PointerX11 {

std::optional<State> query() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    // Also false when the pointer is on another X screen.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return std::nullopt;
    return State{rootX, rootY, (mask & Button1Mask) != 0};
}

}  // namespace zelko::platform::PointerX11
