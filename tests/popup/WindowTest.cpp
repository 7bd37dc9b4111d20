// The popup's window on a real X server with a window manager (the test
// session's Xvfb and openbox): focus and keys, clicks inside and outside,
// the clipboard, the window manager's hints and the placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <X11/Xatom.h>

#include <optional>

#include "x11/ClicksX11.h"
#include "Widgets.h"
#include "geometry/Placement.h"
#include "popup/Popup.h"
#include "popup/PopupPanel.h"
#include "popup/PopupView.h"
#include "Samples.h"
#include "screens/ScreensQt.h"
#include "XClient.h"
#include "shell/Wait.h"
#include "x11/X11Platform.h"

namespace zelko {
namespace {

// The popups here open on the test session's X server, with the X11
// session's own presenter.
platform::X11Platform& presenter() {
    // Built on the first call, which comes from a running test and so after the application
    // exists, and then shared by the tests. It outlives each popup that was opened through it.
    static platform::X11Platform x11;
    return x11;
}

using platform::Rect;

// nativeInterface() gives null on a platform other than xcb, so nothing may call this before SetUp
// has checked the platform name.
Display* display() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }

// Reads up to 64 values of a window property as strings: atoms by their names, other values as
// decimal numbers. A property that is not set gives an empty list, which SetUp relies on while it
// waits for the window manager.
std::vector<std::string> atomList(Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), property, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success || !data)
        return names;
    // Xlib hands back 32-bit properties as an array of long, which is 8 bytes wide on 64-bit
    // Linux, so stepping through it in 4-byte units would read wrong values.
    const auto* values = reinterpret_cast<const long*>(data);
    for (unsigned long index = 0; index < count; ++index) {
        if (type == XA_ATOM) {
            char* name = XGetAtomName(display(), static_cast<Atom>(values[index]));
            names.emplace_back(name ? name : "");
            if (name) XFree(name);
        } else {
            // The mask drops the upper half of the long. A property of 0xFFFFFFFF can arrive as -1
            // and still comes out as "4294967295".
            names.push_back(std::to_string(static_cast<unsigned long>(values[index]) & 0xffffffffUL));
        }
    }
    XFree(data);
    return names;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class PopupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so display() is not used without an
        // X server.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the test session's X server";
        // The session starts its window manager alongside the tests; a popup
        // shown before it manages windows would not be given the focus.
        ASSERT_TRUE(test::processUntil(
            [] { return !atomList(DefaultRootWindow(display()), "_NET_SUPPORTING_WM_CHECK").empty(); }, 10000))
            << "no window manager";
    }
    void TearDown() override {
        // This runs after a failed or skipped test too. It closes a popup that an early ASSERT
        // left open, and copes with there being none.
        if (auto popup = Popup::current()) popup->close();
        test::processFor(50);
    }

    // A popup that is done, on screen and holding the keyboard focus.
    std::shared_ptr<Popup> openDone(const Rect& box, const Reading& reading = test::chat()) {
        auto popup = Popup::over(presenter(), box);
        popup->done(reading);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The popup is returned even when it never got the focus, and the test
        // goes on.
        EXPECT_TRUE(test::processUntil([&] { return popup->panel()->isActiveWindow(); })) << "the popup never got focus";
        test::processFor(50);
        return popup;
    }

    // Global coordinates, which is what a click through the X server needs. They equal X pixels as
    // long as Qt applies no scale factor.
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
};

TEST_F(PopupWindow, OpensActiveAboveOnEveryWorkspaceWithoutFrameOrTaskbarEntry) {
    auto popup = openDone({200, 400, 450, 100});
    const Window window = static_cast<Window>(popup->panel()->winId());
    const auto states = atomList(window, "_NET_WM_STATE");
    EXPECT_TRUE(contains(states, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(contains(states, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(contains(states, "_NET_WM_STATE_SKIP_PAGER"));
    // 0xFFFFFFFF is the value the window manager specification uses for a window on all desktops.
    EXPECT_EQ(atomList(window, "_NET_WM_DESKTOP"), (std::vector<std::string>{"4294967295"}));
    EXPECT_EQ(atomList(window, "_NET_FRAME_EXTENTS"), (std::vector<std::string>{"0", "0", "0", "0"}));
    // This property holds a window and not an atom, so it is compared as the decimal window id.
    EXPECT_EQ(atomList(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW"),
              (std::vector<std::string>{std::to_string(window)}));
    EXPECT_TRUE(popup->panel()->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(PopupWindow, PlacedOverTheBoxInsideTheScreen) {
    const std::vector<platform::Screen> screens = platform::ScreensQt::list();
    const Rect visible = *Placement::visibleFrame({0, 0, 1, 1}, screens);
    const double bottom = screens.front().frame.y + screens.front().frame.height;
    // One box well inside, one that starts 10 short of the visible width and runs past it, one
    // that ends 5 above the bottom of the screen, and one with only its last 10 rows below the top
    // edge.
    for (const Rect box : {Rect{200, 400, 450, 100}, Rect{visible.width - 10, 500, 300, 100},
                           Rect{100, bottom - 25, 600, 20}, Rect{50, -50, 400, 60}}) {
        auto popup = openDone(box);
        const Rect expected = Placement::frame(box, popup->width(), popup->view()->naturalHeight(), visible);
        // Where the X server has the window, from its top-left corner.
        int x = 0, y = 0;
        Window child = 0;
        // Asks the server where the window's own corner lies on the root window. The answer holds
        // even if the window manager has put the window inside another one.
        XTranslateCoordinates(display(), static_cast<Window>(popup->panel()->winId()), DefaultRootWindow(display()), 0, 0,
                              &x, &y, &child);
        EXPECT_EQ(x, expected.x) << box.x;
        EXPECT_EQ(y, expected.y) << box.x;
        EXPECT_EQ(popup->frame(), expected);
        // Closed before the next box, so that each popup is placed with no other one open.
        popup->close();
    }
}

TEST_F(PopupWindow, TranslucentOnlyWhereACompositorRuns) {
    for (const bool compositor : {false, true}) {
        std::optional<test::XClient> manager;
        if (compositor) {
            manager.emplace(0, 0, 1, 1, false);
            // This has to come before the popup opens: the depth of an X window is fixed when it
            // is created and cannot follow a compositor that arrives later.
            manager->ownCompositorSelection();
        }
        auto popup = openDone({200, 400, 450, 100});
        EXPECT_EQ(popup->panel()->translucent(), compositor);
        // A translucent window needs a visual with an alpha channel.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display(), static_cast<Window>(popup->panel()->winId()), &attributes);
        // 32 bits are 24 of colour and 8 of alpha; 24 is an ordinary opaque window.
        EXPECT_EQ(attributes.depth, compositor ? 32 : 24);
        popup->close();
    }
}

TEST_F(PopupWindow, EscapeCloses) {
    // Also once a button has taken the focus with a click.
    for (const bool buttonFocused : {false, true}) {
        auto popup = openDone({200, 400, 450, 100});
        if (buttonFocused) {
            QPushButton* copy = test::shown<QPushButton>(popup->view(), "copy")[0];
            ASSERT_EQ(test::clickAt(centreOf(copy), 1), 0);
            // The key must not be sent until the button really has the focus, or the second round
            // would only repeat the first.
            ASSERT_TRUE(test::processUntil([&] { return QApplication::focusWidget() == copy; }));
        }
        ASSERT_EQ(test::xdotool({"key", "Escape"}), 0);
        ASSERT_TRUE(test::processUntil([&] { return popup->closed(); })) << buttonFocused;
        // The panel is still asked after the close, so a closed popup has to keep it for as long
        // as someone holds the popup.
        EXPECT_FALSE(popup->panel()->isVisible());
        EXPECT_EQ(Popup::current(), nullptr);
    }
}

TEST_F(PopupWindow, CtrlCCopiesTheEnglish) {
    const Reading reading = test::chat();
    auto popup = openDone({200, 400, 450, 100}, reading);
    QApplication::clipboard()->setText("before");
    ASSERT_EQ(test::xdotool({"key", "ctrl+c"}), 0);
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->copied() == "en"; }));
    // Names the clipboard explicitly, since X11 also has a primary selection, which plain text
    // selection fills. The next check asks the server itself whether some client owns the
    // clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard).toStdString(), reading.englishForCopy());
    EXPECT_NE(XGetSelectionOwner(display(), XInternAtom(display(), "CLIPBOARD", False)), static_cast<Window>(None));
    EXPECT_FALSE(popup->closed());
}

TEST_F(PopupWindow, LeftOrRightClicksInAnotherClientCloseItAndStillReachIt) {
    struct Case {
        int button;
        bool closes;
    };
    // X button numbers: 1 is left, 2 middle, 3 right and 4 a wheel step up. Only the left and
    // right buttons count as clicking away.
    for (const Case& row : std::vector<Case>{{1, true}, {3, true}, {2, false}, {4, false}}) {
        test::XClient other(20, 20, 150, 120);
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(test::processUntil([&] { return other.mapped(); }));
        test::processFor(100);
        // The other client covers 20 to 170 across and the box starts at 600, which keeps the
        // click off the popup.
        auto popup = openDone({600, 100, 450, 100});
        ASSERT_EQ(test::clickAt(other.centre(), row.button), 0);
        ASSERT_TRUE(test::processUntil([&] { return !other.presses().empty(); })) << row.button;
        // Exactly one press with the same button: the popup must neither swallow the click nor
        // cause it to be delivered twice.
        EXPECT_EQ(other.presses(), (std::vector<unsigned int>{static_cast<unsigned int>(row.button)}));
        if (row.closes) {
            EXPECT_TRUE(test::processUntil([&] { return popup->closed(); })) << row.button;
            EXPECT_TRUE(popup->monitors().empty());
        } else {
            // Nothing signals that a popup stayed open, so this gives a wrong close 200 ms to show
            // up.
            test::processFor(200);
            EXPECT_FALSE(popup->closed()) << row.button;
        }
        popup->close();
    }
}

TEST_F(PopupWindow, AnotherClientCanStillGrabThePointer) {
    auto popup = openDone({200, 400, 450, 100});
    test::XClient screenshotTool(20, 20, 10, 10);
    ASSERT_TRUE(screenshotTool.connected());
    // X refuses a pointer grab while another client holds one, so this fails if the popup watches
    // for outside clicks by grabbing the pointer.
    EXPECT_TRUE(screenshotTool.grabPointer());
    EXPECT_FALSE(popup->closed());
}

TEST_F(PopupWindow, ClicksOnItsOwnButtonsDoNotCloseIt) {
    auto popup = openDone({200, 400, 450, 100}, test::text());
    ASSERT_EQ(test::clickAt(centreOf(test::shown<QPushButton>(popup->view(), "toggle")[0]), 1), 0);
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->showOriginal(); }));
    test::processFor(200);
    EXPECT_FALSE(popup->closed());

    // The model changes before the view does, so the new button has to be waited for before it can
    // be clicked.
    ASSERT_TRUE(test::processUntil([&] { return !test::shown<QPushButton>(popup->view(), "copyOriginal").empty(); }));
    ASSERT_EQ(test::clickAt(centreOf(test::shown<QPushButton>(popup->view(), "copyOriginal")[0]), 1), 0);
    ASSERT_TRUE(test::processUntil([&] { return popup->model()->copied() == "orig"; }));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), test::text().originalForCopy());
    // A right click on the text opens its menu, which runs an event loop of
    // its own until it is closed.
    bool menuShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer also fires inside the menu's own event loop, which would otherwise keep
        // processUntil below from returning. Ticks with no menu open do nothing.
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuShown = true;
            menu->close();
        }
    });
    closer.start(50);
    // The timer has to be running before this click, since nothing after the menu opens could
    // start it.
    ASSERT_EQ(test::clickAt(centreOf(test::shown<Text>(popup->view(), "english")[0]), 3), 0);
    ASSERT_TRUE(test::processUntil([&] { return menuShown; }));
    test::processFor(200);
    EXPECT_FALSE(popup->closed());
}

TEST_F(PopupWindow, CloseButtonCloses) {
    auto popup = openDone({200, 400, 450, 100});
    ASSERT_EQ(test::clickAt(centreOf(test::shown<QPushButton>(popup->view(), "close")[0]), 1), 0);
    ASSERT_TRUE(test::processUntil([&] { return popup->closed(); }));
    EXPECT_FALSE(popup->panel()->isVisible());
}

TEST_F(PopupWindow, TheNextPopupClosesTheFirst) {
    auto first = openDone({200, 400, 450, 100});
    // Taken while the first popup is open and watching. The count must be the same once the second
    // has replaced it; a watcher left behind would make it one higher.
    const size_t watchersBefore = platform::ClicksX11::watching();
    auto second = openDone({300, 200, 450, 100});
    EXPECT_TRUE(first->closed());
    EXPECT_TRUE(first->monitors().empty());
    EXPECT_EQ(platform::ClicksX11::watching(), watchersBefore);
    EXPECT_EQ(Popup::current(), second);
    // The server unmaps the window in its own time, so its state is polled. The first popup is
    // still held here, which keeps the window id valid and shows that closing, not destruction,
    // took it off the screen.
    ASSERT_TRUE(test::processUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display(), static_cast<Window>(first->panel()->winId()), &attributes);
        return attributes.map_state == IsUnmapped;
    }));

    // The second still closes on a click elsewhere; the first's handler is gone.
    test::XClient other(20, 20, 150, 120);
    ASSERT_TRUE(test::processUntil([&] { return other.mapped(); }));
    test::processFor(100);
    // The client ends at 170 by 140 and the second box starts at 300 by 200, so this lands outside
    // the popup.
    ASSERT_EQ(test::clickAt(other.centre(), 1), 0);
    EXPECT_TRUE(test::processUntil([&] { return second->closed(); }));
}

}  // namespace
}  // namespace zelko
