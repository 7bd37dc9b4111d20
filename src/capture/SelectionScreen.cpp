#include "capture/SelectionScreen.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cctype>
#include <cmath>

#include "geometry/Selection.h"
#include "platform/SnapHotKey.h"

namespace zelko::Capture {

namespace {
// How dark the frozen picture is shown outside the box.
constexpr int dimming = 110;

// Qt places windows in whole points.
QRect geometryOf(const platform::Screen& screen) {
    const platform::Rect& frame = screen.frame;
    return QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                 static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

// One screen's part of the selection screen.
class SelectionWindow : public QWidget {
public:
    SelectionWindow(SelectionScreen& owner, size_t index, const platform::Picture& picture)
        : owner_(owner), index_(index), pixels_(picture.pixels), image_(imageOf(picture)) {
        setObjectName("selection");
        setWindowTitle("Zelko selection");
        // Above everything, panels included, and left alone by the window
        // manager, so that the frozen picture lies exactly over the screen.
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_QuitOnClose, false);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        setGeometry(geometryOf(picture.screen));
    }

    // The picture goes at once, not when the window is deleted later.
    void release() {
        image_ = QImage();
        pixels_.reset();
    }

    // The chosen box (in this window's points) stays clear under the popup
    // that opens over it.
    void becomeStage(QRectF box) {
        staged_ = true;
        stagedBox_ = box;
        setCursor(Qt::ArrowCursor);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image_);
        painter.fillRect(rect(), QColor(0, 0, 0, dimming));
        const double scale = image_.devicePixelRatio();
        if (staged_) {
            painter.drawImage(stagedBox_, image_, QRectF(stagedBox_.topLeft() * scale, stagedBox_.size() * scale));
            return;
        }
        if (const std::optional<QRectF> window = owner_.outlined(index_)) return drawClear(painter, *window);
        const std::optional<QRectF> box = owner_.dragged(index_);
        if (!box) return;
        drawClear(painter, *box);
        const platform::Rect inPoints{0, 0, box->width(), box->height()};
        const QString label = QString::fromStdString(Selection::sizeLabel(inPoints, scale));
        const QFontMetrics metrics(font());
        const double above = box->top() - metrics.height() - 4;
        const QPointF at(box->left(), above >= 0 ? above : box->bottom() + 4);
        const QRectF tag(at, QSizeF(metrics.horizontalAdvance(label) + 8, metrics.height() + 2));
        painter.fillRect(tag, QColor(0, 0, 0, 180));
        painter.drawText(tag, Qt::AlignCenter, label);
    }
    // The picture under the box undimmed, in a thin light outline.
    void drawClear(QPainter& painter, const QRectF& box) {
        const double scale = image_.devicePixelRatio();
        painter.drawImage(box, image_, QRectF(box.topLeft() * scale, box.size() * scale));
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
        painter.drawRect(box.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (staged_) {
            // Presses on the popup that did not take them come up to here.
            if (!childAt(event->position().toPoint())) owner_.dismiss();
            return;
        }
        if (event->button() == Qt::RightButton) return owner_.cancel();
        if (event->button() == Qt::LeftButton) owner_.press(index_, event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!staged_) owner_.move(index_, event->position());
    }
    void enterEvent(QEnterEvent* event) override {
        if (!staged_) owner_.move(index_, event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!staged_ && event->button() == Qt::LeftButton) owner_.release(event->position());
    }
    // The compositor may close the window (a Wayland compositor's "kill"
    // binding): that ends the selection, or the stage, as Escape does.
    void closeEvent(QCloseEvent* event) override {
        if (staged_) owner_.dismiss();
        else owner_.cancel();
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // While the screen is frozen the keyboard is ours, so the hotkey
        // arrives here rather than through its grab.
        const platform::KeyChord& keys = platform::snapHotKey;
        // Qt names a letter's key by its capital.
        const bool hotKey = event->key() == std::toupper(static_cast<unsigned char>(keys.key)) &&
                            (!keys.has(platform::KeyChord::control) || (event->modifiers() & Qt::ControlModifier)) &&
                            (!keys.has(platform::KeyChord::super) || (event->modifiers() & Qt::MetaModifier));
        if (event->key() != Qt::Key_Escape && !hotKey) return;
        if (staged_) owner_.dismiss();
        else owner_.cancel();
    }

private:
    SelectionScreen& owner_;
    size_t index_;
    // The image is drawn straight from the picture's pixels, which stay as
    // long as the window shows them.
    std::shared_ptr<const std::vector<uint32_t>> pixels_;
    QImage image_;
    bool staged_ = false;
    QRectF stagedBox_;
};
}  // namespace

QImage imageOf(const platform::Picture& picture) {
    QImage image(reinterpret_cast<const uchar*>(picture.pixels->data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_ARGB32);
    image.setDevicePixelRatio(picture.screen.scale > 0 ? picture.screen.scale : 1);
    return image;
}

SelectionScreen::SelectionScreen(platform::Presenter& presenter, platform::FrozenDesktop desktop, Done done,
                                 bool keepStage)
    : desktop_(std::move(desktop)), done_(std::move(done)), keepStage_(keepStage) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (size_t index = 0; index < desktop_.pictures.size(); ++index) {
        auto* window = new SelectionWindow(*this, index, desktop_.pictures[index]);
        windows_.emplace_back(window);
        if (keepStage) {
            // The compositor puts a window where it likes, except a
            // full-screen one, which covers the screen it is given.
            window->winId();
            const QRect area = window->geometry();
            for (QScreen* screen : screens)
                if (screen->geometry().contains(area.center())) window->windowHandle()->setScreen(screen);
            window->showFullScreen();
        } else {
            presenter.floatEverywhere(window->winId());
            window->show();
        }
        window->raise();
    }
    if (!windows_.empty()) {
        windows_.front()->activateWindow();
        windows_.front()->grabKeyboard();
    }
    // The window under the pointer is outlined from the start, before the
    // pointer moves.
    const QPoint pointer = QCursor::pos();
    for (size_t index = 0; index < desktop_.pictures.size(); ++index)
        if (geometryOf(desktop_.pictures[index].screen).contains(pointer))
            hover(index, {double(pointer.x()), double(pointer.y())});
}

SelectionScreen::~SelectionScreen() {
    for (const QPointer<QWidget>& window : windows_)
        if (window) delete window.data();
    if (stage_) delete stage_.data();
}

QWidget* SelectionScreen::stage() const { return stage_.data(); }

void SelectionScreen::dismiss() {
    if (!stage_ && !onDismiss_) return;
    if (stage_) {
        stage_->hide();
        stage_->deleteLater();
        stage_ = nullptr;
    }
    if (auto handler = std::move(onDismiss_)) {
        onDismiss_ = nullptr;
        handler();
    }
}

void SelectionScreen::cancel() { finish(std::nullopt); }

void SelectionScreen::choose(const platform::Rect& box) {
    const platform::Point centre{box.x + box.width / 2, box.y + box.height / 2};
    for (size_t index = 0; index < desktop_.pictures.size(); ++index) {
        const platform::Picture& picture = desktop_.pictures[index];
        const platform::Rect& frame = picture.screen.frame;
        const std::optional<platform::Rect> inside = Selection::within(box, frame);
        const bool holdsCentre = centre.x >= frame.x && centre.x < frame.x + frame.width && centre.y >= frame.y &&
                                 centre.y < frame.y + frame.height;
        if (!inside || !holdsCentre) continue;
        pressedScreen_ = index;
        return finish(Choice{*inside, picture});
    }
    finish(std::nullopt);
}

void SelectionScreen::press(size_t screen, QPointF at) {
    pressedScreen_ = screen;
    pressedAt_ = pointerAt_ = at;
    // The outline gives way to the drag's box.
    if (hoveredScreen_ && *hoveredScreen_ < windows_.size() && windows_[*hoveredScreen_])
        windows_[*hoveredScreen_]->update();
    if (onPress_) onPress_();
}

void SelectionScreen::move(size_t screen, QPointF at) {
    if (!pressedScreen_) {
        if (screen < desktop_.pictures.size())
            hover(screen, Selection::toGlobal({at.x(), at.y()}, desktop_.pictures[screen].screen));
        return;
    }
    // A drag's points are the window's it started on: Qt gives them so while
    // the button is held.
    pointerAt_ = at;
    if (*pressedScreen_ < windows_.size() && windows_[*pressedScreen_]) windows_[*pressedScreen_]->update();
}

void SelectionScreen::hover(size_t screen, platform::Point at) {
    if (!desktop_.windowsKnown) return;
    const std::optional<platform::Rect> window =
        Selection::windowUnder(at, desktop_.windows, desktop_.pictures.at(screen).screen);
    if (screen == hoveredScreen_ && window == hovered_) return;
    for (std::optional<size_t> changed : {hoveredScreen_, std::optional<size_t>(screen)})
        if (changed && *changed < windows_.size() && windows_[*changed]) windows_[*changed]->update();
    hoveredScreen_ = screen;
    hovered_ = window;
}

std::optional<QRectF> SelectionScreen::outlined(size_t screen) const {
    if (pressedScreen_ || !hovered_ || hoveredScreen_ != screen || screen >= desktop_.pictures.size())
        return std::nullopt;
    const platform::Rect& frame = desktop_.pictures[screen].screen.frame;
    return QRectF(hovered_->x - frame.x, hovered_->y - frame.y, hovered_->width, hovered_->height);
}

std::optional<QRectF> SelectionScreen::dragged(size_t screen) const {
    if (!pressedScreen_ || *pressedScreen_ != screen || screen >= windows_.size() || !windows_[screen])
        return std::nullopt;
    const QRectF bounds = windows_[screen]->rect();
    const QPointF end(std::clamp(pointerAt_.x(), bounds.left(), bounds.right() + 1),
                      std::clamp(pointerAt_.y(), bounds.top(), bounds.bottom() + 1));
    return QRectF(pressedAt_, end).normalized();
}

void SelectionScreen::release(QPointF at) {
    if (!pressedScreen_) return;
    pointerAt_ = at;
    const platform::Picture& picture = desktop_.pictures.at(*pressedScreen_);
    const platform::Point press = Selection::toGlobal({pressedAt_.x(), pressedAt_.y()}, picture.screen);
    const platform::Point end = Selection::toGlobal({at.x(), at.y()}, picture.screen);
    std::optional<platform::Rect> box;
    if (!Selection::isClick(press, end)) box = Selection::spanned(press, end);
    else if (desktop_.windowsKnown)
        box = Selection::windowUnder(end, desktop_.windows, picture.screen).value_or(picture.screen.frame);
    if (box) box = Selection::within(*box, picture.screen.frame);
    if (!box) return finish(std::nullopt);
    finish(Choice{*box, picture});
}

void SelectionScreen::finish(std::optional<Choice> choice) {
    if (!done_) return;
    Done done = std::move(done_);
    done_ = nullptr;
    QWidget* kept = nullptr;
    if (choice && keepStage_ && pressedScreen_ && *pressedScreen_ < windows_.size()) {
        kept = windows_[*pressedScreen_].data();
        stageScreen_ = choice->picture.screen.frame;
    }
    std::vector<QPointer<QWidget>> leaving;
    for (const QPointer<QWidget>& window : windows_) {
        if (!window) continue;
        window->releaseKeyboard();
        if (window.data() != kept) leaving.push_back(window);
    }
    windows_.clear();
    if (kept) {
        stage_ = kept;
        const platform::Rect& frame = stageScreen_;
        const platform::Rect& box = choice->box;
        static_cast<SelectionWindow*>(kept)->becomeStage(
            QRectF(box.x - frame.x, box.y - frame.y, box.width, box.height));
    }
    pressedScreen_.reset();
    onPress_ = nullptr;
    // The pictures go now; the choice holds only the one it is cut from.
    desktop_ = {};
    // The windows go after the popup that done opens has asked to be shown:
    // the window manager then takes it up before the redraws of everything
    // the windows uncover, and the user never sees the desktop without
    // either.
    done(std::move(choice));
    for (const QPointer<QWidget>& window : leaving) {
        if (!window) continue;
        static_cast<SelectionWindow*>(window.data())->release();
        window->hide();
        window->deleteLater();
    }
}

}  // namespace zelko::Capture
