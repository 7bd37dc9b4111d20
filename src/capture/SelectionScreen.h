#pragma once
// Our own selection screen. The desktop is frozen when a snap starts; one
// borderless window per screen shows that screen's picture, dimmed, with the
// area under the drag shown clear, a thin outline and its size in pixels. A
// drag chooses a box; a click (a drag of 4 points or less) chooses the window
// under the pointer where the windows' places are known (that window is
// shown clear and outlined before the click, as the pointer moves) and
// cancels where they are not; Escape, a right click or the hotkey again cancels. The
// windows close as soon as the choice is made, and the pictures go with them;
// where the desktop places windows itself, the chosen screen's window stays
// instead, dimmed, as the stage the popup opens on, until a click on it,
// Escape or dismiss() ends it. Main thread only.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "platform/Presenter.h"
#include "platform/Session.h"

namespace zelko::Capture {

class SelectionScreen : public QObject {
public:
    // The chosen box in global points, inside one screen, and that screen's
    // picture to cut it from.
    struct Choice {
        platform::Rect box;
        platform::Picture picture;
    };
    using Done = std::function<void(std::optional<Choice>)>;

    // Shows the windows at once; done runs once, with the choice or with
    // none when the selection was cancelled. With keepStage the chosen
    // screen's window stays after the choice.
    SelectionScreen(platform::Presenter& presenter, platform::FrozenDesktop desktop, Done done,
                    bool keepStage = false);
    ~SelectionScreen() override;

    void cancel();
    // Chooses a box (global points) as a drag would, on the screen that
    // holds its centre; cancels when no screen does.
    void choose(const platform::Rect& box);
    // The window kept after the choice, and the screen it covers (global
    // points); none before the choice, without keepStage and once dismissed.
    QWidget* stage() const;
    platform::Rect stageScreen() const { return stageScreen_; }
    // Runs once when the stage ends, by the user or by dismiss().
    void whenDismissed(std::function<void()> handler) { onDismiss_ = std::move(handler); }
    // Runs at each press that starts a drag or a click: the moments the user
    // takes to drag are there for work the choice will need.
    void whenPressed(std::function<void()> handler) { onPress_ = std::move(handler); }
    // Closes the stage; safe to call more than once.
    void dismiss();

    // What the windows report, in their own points (top-left origin). A drag
    // stays with the window it started on, wherever the pointer goes.
    void press(size_t screen, QPointF at);
    // The pointer moves on a screen's window, with or without a button held.
    void move(size_t screen, QPointF at);
    void release(QPointF at);
    // The box being dragged on a screen, in that window's points.
    std::optional<QRectF> dragged(size_t screen) const;
    // The window a click would take, on the screen under the pointer, in
    // that screen's window's points; none while a button is down.
    std::optional<QRectF> outlined(size_t screen) const;

private:
    void finish(std::optional<Choice> choice);
    // Follows the pointer at a global point on a screen, redrawing the
    // screens whose outline changed.
    void hover(size_t screen, platform::Point at);

    platform::FrozenDesktop desktop_;
    Done done_;
    bool keepStage_ = false;
    QPointer<QWidget> stage_;
    platform::Rect stageScreen_;
    std::function<void()> onDismiss_;
    std::function<void()> onPress_;
    std::vector<QPointer<QWidget>> windows_;
    std::optional<size_t> pressedScreen_;
    QPointF pressedAt_;
    QPointF pointerAt_;
    // The screen the pointer is on and the window there a click would take
    // (global points), where the windows' places are known.
    std::optional<size_t> hoveredScreen_;
    std::optional<platform::Rect> hovered_;
};

// A picture as an image over its pixels, without copying them, at its
// screen's scale.
QImage imageOf(const platform::Picture& picture);

}  // namespace zelko::Capture
