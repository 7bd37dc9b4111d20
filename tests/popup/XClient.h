#pragma once
// Another X client for the window tests: a plain window on a connection of
// its own, which records the button presses it receives, and xdotool, which
// drives the pointer and the keyboard through XTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QProcess>
#include <QStringList>

#include <vector>

namespace zelko::test {

class XClient {
public:
    // An unmapped window still serves to own a selection.
    XClient(int x, int y, int width, int height, bool map = true) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, 0, 0xffffff);
        XSelectInput(display_, window_, ButtonPressMask | StructureNotifyMask);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display_, window_, &hints);
        if (map) XMapWindow(display_, window_);
        XFlush(display_);
    }
    ~XClient() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Reads what has arrived; true once the window is on screen.
    bool mapped() {
        read();
        return mapped_;
    }
    // The buttons pressed in the window so far.
    const std::vector<unsigned int>& presses() {
        read();
        return presses_;
    }
    // The window's centre on the screen.
    QPoint centre() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), attributes.width / 2,
                              attributes.height / 2, &x, &y, &child);
        return {x, y};
    }

    // What the screenshot tool does first: grab the pointer. True when the
    // server granted it; it is released again at once.
    bool grabPointer() {
        const int status = XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
        return status == GrabSuccess;
    }

    // Claims the selection a compositing manager owns, as one would.
    void ownCompositorSelection() {
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False), window_, CurrentTime);
        XSync(display_, False);
    }

private:
    void read() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify) mapped_ = true;
            if (event.type == ButtonPress) presses_.push_back(event.xbutton.button);
        }
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    bool mapped_ = false;
    std::vector<unsigned int> presses_;
};

inline int xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments); }

inline int clickAt(QPoint point, int button) {
    return xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click",
                    QString::number(button)});
}

}  // namespace zelko::test
