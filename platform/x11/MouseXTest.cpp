/*
 * Moves the X pointer and, for a press or release, then sends the left button, flushing at the end
 * because no reply is awaited.
 */
#include "x11/MouseXTest.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zelko::platform::MouseXTest {

void post(MouseAction action, int x, int y) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    if (action == MouseAction::press) XTestFakeButtonEvent(display, 1, True, CurrentTime);
    if (action == MouseAction::release) XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

}  // namespace zelko::platform::MouseXTest
