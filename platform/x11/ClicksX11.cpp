/*
 * Tells installed handlers about presses that land outside this program's windows. A single
 * Watcher, opened on first use, owns a separate X connection; its socket notifier starts read(),
 * which drains the events, asks where the pointer is and then runs the handlers. The handlers sit
 * in a map keyed by token, which has no lock, so everything here belongs on the main thread.
 */
#include "x11/ClicksX11.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <memory>
#include <vector>

namespace zelko::platform::ClicksX11 {

namespace {

// The top-level window (a child of the root, usually the window manager's
// frame) that holds the given window.
Window topLevelOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Climbs one parent per round: for a client inside a frame inside the root, the frame is
    // returned. A failed query ends the climb with 0.
    while (XQueryTree(display, window, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
    return 0;
}

class Watcher {
public:
    static Watcher* instance() {
        // Opened once per process. A failed open() is remembered as null and not tried again.
        static std::unique_ptr<Watcher> watcher = open();
        return watcher.get();
    }

    Token add(std::function<void()> handler) {
        // Tokens count up from 1 and are not reused, so a stale token cannot remove a later
        // handler.
        handlers_[++last_] = std::move(handler);
        return last_;
    }
    void remove(Token token) { handlers_.erase(token); }
    std::size_t size() const { return handlers_.size(); }

private:
    static std::unique_ptr<Watcher> open() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display()) return nullptr;
        // A second connection to the same server keeps these events out of
        // Qt's own event handling.
        Display* display = XOpenDisplay(XDisplayString(x11->display()));
        if (!display) return nullptr;
        int opcode = 0, event = 0, error = 0;
        // Passed in as the version wanted and overwritten with what the server supports, hence the
        // test afterwards: 2.1 is refused, 2.2 accepted.
        int major = 2, minor = 2;
        if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
            XCloseDisplay(display);
            return nullptr;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        // Nothing here waits for a reply, so the selection would otherwise stay in the output
        // buffer.
        XFlush(display);
        return std::unique_ptr<Watcher>(new Watcher(display, opcode));
    }

    Watcher(Display* display, int opcode) : display_(display), opcode_(opcode) {
        notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, qApp);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { read(); });
    }

    void read() {
        bool pressed = false;
        do {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                // XGetEventData comes last because data it has fetched must be freed, which the
                // skipped events never reach.
                if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie))
                    continue;
                if (cookie->evtype == XI_RawButtonPress) {
                    const int button = static_cast<XIRawEvent*>(cookie->data)->detail;
                    // One flag serves the whole drain, so presses read together lead to one
                    // notify().
                    if (button == Button1 || button == Button3) pressed = true;
                }
                XFreeEventData(display_, cookie);
            }
            // Replies read while asking where the pointer is may have queued
            // more events, which the socket will not announce again.
            if (pressed && !handlers_.empty() && !overOwnWindow()) notify();
            pressed = false;
        } while (XEventsQueued(display_, QueuedAlready) > 0);
    }

    // Raw events carry no pointer position, so it is asked for now, after the press. The server
    // names the root's child under the pointer, usually a window manager's frame, which is why
    // each of our windows is traced up to its top level before comparing. A failed query counts as
    // outside.
    bool overOwnWindow() {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return false;
        if (!child) return false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // The handle is tested first because winId() would create a native window for a
            // QWindow that has none.
            if (!window->isVisible() || !window->handle()) continue;
            if (topLevelOf(display_, static_cast<Window>(window->winId())) == child) return true;
        }
        return false;
    }

    void notify() {
        // A handler may install or remove handlers, its own included.
        std::vector<Token> tokens;
        for (const auto& entry : handlers_) tokens.push_back(entry.first);
        for (Token token : tokens) {
            auto found = handlers_.find(token);
            if (found == handlers_.end()) continue;
            // Copied because a handler that removes itself destroys the stored function while it
            // runs. The fresh lookup skips handlers removed earlier in this pass; those added
            // meanwhile wait for the next one.
            auto handler = found->second;
            handler();
        }
    }

    Display* display_;
    int opcode_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<Token, std::function<void()>> handlers_;
    Token last_ = 0;
};

}  // namespace

std::optional<Token> watch(std::function<void()> whenOutside) {
    Watcher* watcher = Watcher::instance();
    if (!watcher) return std::nullopt;
    return watcher->add(std::move(whenOutside));
}

void unwatch(Token token) {
    if (Watcher* watcher = Watcher::instance()) watcher->remove(token);
}

std::size_t watching() {
    Watcher* watcher = Watcher::instance();
    return watcher ? watcher->size() : 0;
}

}  // namespace zelko::platform::ClicksX11
