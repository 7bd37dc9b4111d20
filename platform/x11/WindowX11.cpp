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

// The X server's time now: the stamp of a property change made for the
// purpose, on a connection of its own so that its event is not taken from
// Qt's. None when the server cannot be reached.
Time serverTime(Display* shared) {
    Display* own = XOpenDisplay(DisplayString(shared));
    if (!own) return CurrentTime;
    const Window probe = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(own, probe, PropertyChangeMask);
    XChangeProperty(own, probe, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(own, probe, PropertyChangeMask, &event);
    const Time now = event.xproperty.time;
    XDestroyWindow(own, probe);
    XCloseDisplay(own);
    return now;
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

void activate(unsigned long window) {
    Display* connection = display();
    if (!connection || !window) return;
    // As a request from an application (source 1), which the window manager
    // weighs against the user's last key or click by its time.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = static_cast<long>(serverTime(connection));
    XSendEvent(connection, DefaultRootWindow(connection), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(connection);
}

}  // namespace zelko::platform::WindowX11
