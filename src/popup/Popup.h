#pragma once
// The popup over a snapped box: one model, one window, one content view. Its
// width follows the box, its height the content, and its top-left corner
// sits on the box's, pulled inside the visible area of the box's screen. It
// closes on Escape, on "Close", on a left or right click in another
// application and when the next popup opens: only one is open at a time.
// Where the desktop places windows itself, the popup opens inside a host
// window that covers the box's screen instead of as a window of its own.
// Everything here runs on the main thread.
#include <QPointer>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reading/Reading.h"
#include "platform/Geometry.h"
#include "platform/Presenter.h"
#include "popup/PopupModel.h"

namespace zelko {

class PopupPanel;
class PopupView;

class Popup : public std::enable_shared_from_this<Popup> {
public:
    // A window that covers a whole screen (given in global points) and takes
    // the popup as a child.
    struct Host {
        QWidget* window = nullptr;
        platform::Rect screen;
    };

    // Closes the open popup, opens a new one over the box (global screen
    // points) in its reading phase, fitted, shown and focused, and makes it
    // the current one.
    static std::shared_ptr<Popup> over(platform::Presenter& presenter, const platform::Rect& box,
                                       std::optional<Host> host = std::nullopt);
    // The popup that is open now, if any. It shows the application's
    // palette, which follows the desktop's light or dark preference.
    static std::shared_ptr<Popup> current();
    // Builds the next popup's window ahead of its box, hidden, while the
    // user is still choosing it: what the choice then costs is placing and
    // showing it. The next over() without a host takes it, empty, whatever
    // the last popup showed; one is kept at most.
    static void prepare(platform::Presenter& presenter);
    // Lets the window prepare() built go unused: the choice was cancelled.
    static void discardPrepared();

    ~Popup();
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;

    // The model holds the reading and the done phase at once; the window is
    // re-fitted on the next turn of the event loop.
    void done(const Reading& reading);
    // The model holds the message, the failed phase and shows originals at
    // once, plus a one-item reading when the original is not empty;
    // re-fitted on the next turn.
    void failed(const std::string& message, const std::string& original);
    // Measures the content and places the window now.
    void fit();
    // Stops watching clicks, hides the window for good, stops being the
    // current popup and runs whenClosed. Safe to call more than once.
    void close();
    std::function<void()> whenClosed;
    // While held, a click in another program leaves the popup open: the
    // reading may be waiting on a prompt of the system (the keyring's unlock
    // prompt) that the click answers.
    void holdOutsideClicks(bool held) { outsideClicksHeld_ = held; }

    const std::shared_ptr<PopupModel>& model() const { return model_; }
    // Where the window is, in global screen points.
    platform::Rect frame() const;
    int width() const { return width_; }
    bool closed() const { return closed_; }
    PopupPanel* panel() const;
    PopupView* view() const;
    // Click watchers installed by this popup and not yet removed.
    const std::vector<platform::Presenter::ClickWatch>& monitors() const { return monitors_; }

private:
    Popup(platform::Presenter& presenter, const platform::Rect& box, std::optional<Host> host);
    void open();
    // The visible frame of the box's screen, now.
    std::optional<platform::Rect> screen() const;

    platform::Presenter& presenter_;
    std::shared_ptr<PopupModel> model_;
    QPointer<PopupPanel> panel_;  // deleted later, never inside its own event
    PopupView* host_ = nullptr;
    platform::Rect anchor_;
    std::optional<Host> hostWindow_;
    int width_ = 0;
    std::vector<platform::Presenter::ClickWatch> monitors_;
    bool closed_ = false;
    bool outsideClicksHeld_ = false;
};

}  // namespace zelko
