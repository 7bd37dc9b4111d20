/*
 * Shows each frozen picture in a window over its screen and turns a drag or click into one choice.
 * The windows forward mouse and key events to their SelectionScreen, which holds the press and
 * pointer positions, and ask it through dragged() what to paint. A release, a cancel or Escape
 * ends in finish(), which takes the windows down and calls the completion once. Pointer positions
 * are in the pressed window's own coordinates until release() converts them to global points.
 */
#include "Capture/SelectionScreen.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "Capture/Selection.h"
#include "ScreensQt.h"
#include "WindowX11.h"

namespace zelko::Capture {

namespace {
// How dark the frozen picture is shown outside the box.
constexpr int dimming = 110;

// Screen frames count upwards from the bottom, Qt's from the top. Rounding, not truncating, keeps
// 1079.6 from becoming 1079.
QRect topLeftGeometry(const platform::Screen& screen) {
    const platform::Rect flipped = platform::ScreensQt::flip(screen.frame, platform::ScreensQt::primaryHeight());
    return QRect(static_cast<int>(std::lround(flipped.x)), static_cast<int>(std::lround(flipped.y)),
                 static_cast<int>(std::lround(flipped.width)), static_cast<int>(std::lround(flipped.height)));
}

// One screen's part of the selection screen.
class SelectionWindow : public QWidget {
public:
    SelectionWindow(SelectionScreen& owner, size_t index, const platform::Picture& picture)
        : owner_(owner), index_(index), image_(imageOf(picture)) {
        setObjectName("selection");
        setWindowTitle("Zelko selection");
        // Above everything, panels included, and left alone by the window
        // manager, so that the frozen picture lies exactly over the screen.
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        // paintEvent() covers the whole window, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Closing these windows must not count as closing the program's last window.
        setAttribute(Qt::WA_QuitOnClose, false);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        setGeometry(topLeftGeometry(picture.screen));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image_);
        // The whole picture is darkened first, then the box is drawn again from the undimmed
        // image.
        painter.fillRect(rect(), QColor(0, 0, 0, dimming));
        const std::optional<QRectF> box = owner_.dragged(index_);
        if (!box) return;
        const double scale = image_.devicePixelRatio();
        // The target is in points but the source in pixels: at scale 2, a box at (10, 20) of 100
        // by 50 reads from (20, 40) of 200 by 100.
        painter.drawImage(*box, image_, QRectF(box->topLeft() * scale, box->size() * scale));
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
        // Moved out by half a point, the one-point line runs just around the box and covers none
        // of the picture inside it.
        painter.drawRect(box->adjusted(-0.5, -0.5, 0.5, 0.5));
        const platform::Rect inPoints{0, 0, box->width(), box->height()};
        const QString label = QString::fromStdString(Selection::sizeLabel(inPoints, scale));
        const QFontMetrics metrics(font());
        const double above = box->top() - metrics.height() - 4;
        // The label moves below the box when there is no room above. With a text height of 16 and
        // a box top of 10, above is -10.
        const QPointF at(box->left(), above >= 0 ? above : box->bottom() + 4);
        const QRectF tag(at, QSizeF(metrics.horizontalAdvance(label) + 8, metrics.height() + 2));
        painter.fillRect(tag, QColor(0, 0, 0, 180));
        painter.drawText(tag, Qt::AlignCenter, label);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return owner_.cancel();
        if (event->button() == Qt::LeftButton) owner_.press(index_, event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override { owner_.move(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) owner_.release(event->position());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // While the screen is frozen the keyboard is ours, so the hotkey
        // arrives here rather than through its grab.
        const bool hotKey = event->key() == Qt::Key_T && (event->modifiers() & Qt::ControlModifier) &&
                            (event->modifiers() & Qt::MetaModifier);
        if (event->key() == Qt::Key_Escape || hotKey) owner_.cancel();
    }

private:
    SelectionScreen& owner_;
    size_t index_;
    QImage image_;
};
}  // namespace

QImage imageOf(const platform::Picture& picture) {
    // This constructor uses the picture's memory without copying it, so the pixels must stay alive
    // as long as the image may read them. Rows are taken as four bytes a pixel with no padding.
    QImage image(reinterpret_cast<const uchar*>(picture.pixels->data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_ARGB32);
    // With the ratio set, drawing the image at the origin fills the screen's size in points, not
    // in pixels.
    image.setDevicePixelRatio(picture.screen.scale > 0 ? picture.screen.scale : 1);
    return image;
}

SelectionScreen::SelectionScreen(platform::FrozenDesktop desktop, Done done)
    : desktop_(std::move(desktop)), done_(std::move(done)) {
    // A window and its picture share one index, which release() depends on to find the picture for
    // the pressed window.
    for (size_t index = 0; index < desktop_.pictures.size(); ++index) {
        auto* window = new SelectionWindow(*this, index, desktop_.pictures[index]);
        platform::WindowX11::floatEverywhere(window->winId());
        windows_.emplace_back(window);
        window->show();
        window->raise();
    }
    if (!windows_.empty()) {
        windows_.front()->activateWindow();
        // Windows that bypass the window manager are not given the focus by it, so one of them
        // grabs the keyboard for Escape and the hotkey.
        windows_.front()->grabKeyboard();
    }
}

SelectionScreen::~SelectionScreen() {
    for (const QPointer<QWidget>& window : windows_)
        if (window) delete window.data();
}

void SelectionScreen::cancel() { finish(std::nullopt); }

void SelectionScreen::press(size_t screen, QPointF at) {
    pressedScreen_ = screen;
    // Both positions start equal, so an old pointer position cannot stretch the new box before the
    // first move.
    pressedAt_ = pointerAt_ = at;
}

void SelectionScreen::move(QPointF at) {
    // Mouse tracking also reports moves with no button down, which are dropped here.
    if (!pressedScreen_) return;
    pointerAt_ = at;
    if (*pressedScreen_ < windows_.size() && windows_[*pressedScreen_]) windows_[*pressedScreen_]->update();
}

std::optional<QRectF> SelectionScreen::dragged(size_t screen) const {
    if (!pressedScreen_ || *pressedScreen_ != screen || screen >= windows_.size() || !windows_[screen])
        return std::nullopt;
    const QRectF bounds = windows_[screen]->rect();
    // Qt keeps sending moves to the pressed window after the pointer leaves it, so the drawn box
    // is held near its edges.
    const QPointF end(std::clamp(pointerAt_.x(), bounds.left(), bounds.right() + 1),
                      std::clamp(pointerAt_.y(), bounds.top(), bounds.bottom() + 1));
    // Normalizing allows a drag in any direction: from (300, 200) to (120, 260) gives a box at
    // (120, 200) of 180 by 60.
    return QRectF(pressedAt_, end).normalized();
}

void SelectionScreen::release(QPointF at) {
    if (!pressedScreen_) return;
    pointerAt_ = at;
    const platform::Picture& picture = desktop_.pictures.at(*pressedScreen_);
    const platform::Point press = Selection::toGlobal({pressedAt_.x(), pressedAt_.y()}, picture.screen);
    const platform::Point end = Selection::toGlobal({at.x(), at.y()}, picture.screen);
    std::optional<platform::Rect> box;
    // A drag gives the box it spans, a click the window under it or else the whole screen. A click
    // while the windows are not known leaves no box and ends as a cancel does.
    if (!Selection::isClick(press, end)) box = Selection::spanned(press, end);
    else if (desktop_.windowsKnown)
        box = Selection::windowAt(end, desktop_.windows).value_or(picture.screen.frame);
    // A drag may end and a window may reach beyond this screen, but the picture covers only its
    // frame.
    if (box) box = Selection::within(*box, picture.screen.frame);
    if (!box) return finish(std::nullopt);
    finish(Choice{*box, picture});
}

void SelectionScreen::finish(std::optional<Choice> choice) {
    if (!done_) return;
    Done done = std::move(done_);
    // Cleared before anything else, so a later event or a nested call finds no completion and
    // returns.
    done_ = nullptr;
    for (const QPointer<QWidget>& window : windows_) {
        if (!window) continue;
        window->releaseKeyboard();
        window->hide();
        // An event handler of one of these windows may still be running, so they are hidden now
        // and deleted later.
        window->deleteLater();
    }
    windows_.clear();
    pressedScreen_.reset();
    // The pictures go now; the choice holds only the one it is cut from.
    desktop_ = {};
    // Comes last because the completion may dispose of this object or start another capture; no
    // member is touched after it.
    done(std::move(choice));
}

}  // namespace zelko::Capture
