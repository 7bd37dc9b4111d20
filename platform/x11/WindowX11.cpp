#include "x11/WindowX11.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace zelko::platform::WindowX11 {

namespace {
Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
}  // namespace

bool compositing() {
    Display* connection = display();
    if (!connection) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection));
    const Atom selection = XInternAtom(connection, name.c_str(), False);
    return XGetSelectionOwner(connection, selection) != None;
}

void floatEverywhere(unsigned long window) {
    Display* connection = display();
    if (!connection || !window) return;
    // Every workspace: the desktop number 0xFFFFFFFF and the sticky state.
    const long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    // Added to the states already there; Qt adds its own (above) when it maps
    // the window, keeping these.
    const std::vector<Atom> states = {XInternAtom(connection, "_NET_WM_STATE_STICKY", False),
                                      XInternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR", False),
                                      XInternAtom(connection, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    XFlush(connection);
}

}  // namespace zelko::platform::WindowX11
