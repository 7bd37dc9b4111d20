/*
 * Grabs the snap chord on the root window and passes its presses to a handler. grab() finds the
 * keycode and the NumLock bit, takes every lock-key variant or none, and only then installs a
 * Filter. The Filter strips the lock bits from each key press, compares the rest with the chord
 * and queues the handler. One Filter is installed at a time.
 */
#include "x11/HotKeyX11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <memory>
#include <vector>

#include "platform/SnapHotKey.h"

namespace zelko::platform::HotKeyX11 {

namespace {

// The snap's modifiers as X11 states them: Super is the fourth modifier.
constexpr uint16_t modifierMask(const KeyChord& chord) {
    // Control is 0x04 and Super 0x40, so a chord with both gives 0x44.
    uint16_t mask = 0;
    if (chord.has(KeyChord::control)) mask |= XCB_MOD_MASK_CONTROL;
    if (chord.has(KeyChord::super)) mask |= XCB_MOD_MASK_4;
    return mask;
}

constexpr uint16_t wanted = modifierMask(snapHotKey);

// The modifier bit that NumLock sets, read from the modifier mapping.
uint16_t numLockMask(Display* display) {
    uint16_t mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    // The map has eight rows of max_keypermod keycodes, and the row number is the modifier's bit:
    // NumLock in row 4 gives 1 << 4, which is Mod2. Empty slots hold 0, so a keyboard without
    // NumLock (keycode 0) must not be compared with them.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int index = 0; index < map->max_keypermod; ++index) {
            if (numLock && map->modifiermap[modifier * map->max_keypermod + index] == numLock)
                mask = static_cast<uint16_t>(1u << modifier);
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

class Filter : public QAbstractNativeEventFilter {
public:
    Filter(xcb_keycode_t keycode, uint16_t ignored, std::function<void()> handler)
        : keycode_(keycode), ignored_(ignored), handler_(std::move(handler)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Drops the lock bits, and the mouse button bits above the low byte. With both locks on
        // and NumLock at 0x10, state 0x56 becomes 0x44.
        const uint16_t modifiers = press->state & static_cast<uint16_t>(~ignored_) & 0xff;
        if (press->detail != keycode_ || modifiers != wanted) return false;
        // The queued call keeps its own copy, so it still works if a later grab() replaces this
        // filter first.
        auto handler = handler_;
        QMetaObject::invokeMethod(qApp, [handler] { handler(); }, Qt::QueuedConnection);
        return true;
    }

private:
    xcb_keycode_t keycode_;
    uint16_t ignored_;
    std::function<void()> handler_;
};

std::unique_ptr<Filter> installed;

}  // namespace

bool grab(std::function<void()> handler) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) return false;
    xcb_connection_t* connection = x11->connection();
    Display* display = x11->display();

    // A Latin-1 letter's keysym is its own code.
    const KeyCode keycode = XKeysymToKeycode(display, static_cast<KeySym>(snapHotKey.key));
    if (!keycode) return false;
    const uint16_t numLock = numLockMask(display);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // X matches a grab's modifiers exactly, so each lock state needs its own grab: for 0x44 with
    // NumLock at 0x10, these are 0x44, 0x46, 0x54 and 0x56.
    const std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK, numLock,
                                            static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};

    std::vector<uint16_t> held;
    bool taken = false;
    for (uint16_t variant : variants) {
        const uint16_t modifiers = wanted | variant;
        const auto cookie = xcb_grab_key_checked(connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this grab; the error is allocated by xcb and freed by
        // the caller.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            free(error);
            taken = true;
            break;
        }
        held.push_back(modifiers);
    }
    // Variants already grabbed are released, or the chord would be taken from other programs in
    // some lock states with no handler behind it.
    if (taken) {
        for (uint16_t modifiers : held) xcb_ungrab_key(connection, keycode, root, modifiers);
        xcb_flush(connection);
        return false;
    }
    xcb_flush(connection);

    // Reached only when all variants are held, so a failed call leaves the previous filter in
    // place.
    if (installed) QCoreApplication::instance()->removeNativeEventFilter(installed.get());
    installed = std::make_unique<Filter>(keycode, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock),
                                         std::move(handler));
    QCoreApplication::instance()->installNativeEventFilter(installed.get());
    return true;
}

}  // namespace zelko::platform::HotKeyX11
