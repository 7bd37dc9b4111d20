#include "popup/Popup.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

#include "geometry/Placement.h"
#include "popup/PopupPanel.h"
#include "popup/PopupView.h"
#include "screens/ScreensQt.h"

namespace zelko {

namespace {
std::shared_ptr<Popup>& currentPopup() {
    static std::shared_ptr<Popup> popup;
    return popup;
}

// A popup's window with its content, which may be built before the popup
// that shows it.
struct Built {
    platform::Presenter* presenter = nullptr;
    std::shared_ptr<PopupModel> model;
    QPointer<PopupPanel> panel;
    PopupView* view = nullptr;
};

Built build(platform::Presenter& presenter, int width, const std::optional<Popup::Host>& host) {
    Built window{&presenter, std::make_shared<PopupModel>(), nullptr, nullptr};
    // Inside a host, Qt itself draws the translucent card over the host.
    window.panel = new PopupPanel(host ? true : presenter.compositing());
    if (host) window.panel->setParent(host->window, Qt::Widget);
    window.view = new PopupView(window.model, width, false);
    window.panel->setContent(window.view);
    // The window manager learns these before the window is first mapped.
    if (!host) presenter.floatEverywhere(window.panel->winId());
    return window;
}

std::optional<Built>& prepared() {
    static std::optional<Built> window;
    return window;
}

// The prepared window, when it is still there and was built for this
// presenter; any other goes.
std::optional<Built> takePrepared(platform::Presenter& presenter) {
    std::optional<Built> window = std::move(prepared());
    prepared().reset();
    if (window && window->panel && window->presenter == &presenter) return window;
    if (window && window->panel) window->panel->deleteLater();
    return std::nullopt;
}

// The open popup and a prepared window go before the application does, not
// among the static objects destroyed after it.
void releaseAtQuit() {
    static bool connected = false;
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        Popup::discardPrepared();
        if (auto popup = currentPopup()) popup->close();
    });
}

// Qt places windows in whole points.
QRect toQt(const platform::Rect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}
}  // namespace

std::shared_ptr<Popup> Popup::current() { return currentPopup(); }

void Popup::prepare(platform::Presenter& presenter) {
    if (prepared() && prepared()->panel && prepared()->presenter == &presenter) return;
    discardPrepared();
    releaseAtQuit();
    // The width is the box's, set when the box is known.
    prepared() = build(presenter, 0, std::nullopt);
}

void Popup::discardPrepared() {
    std::optional<Built> window = std::move(prepared());
    prepared().reset();
    if (window && window->panel) window->panel->deleteLater();
}

std::shared_ptr<Popup> Popup::over(platform::Presenter& presenter, const platform::Rect& box, std::optional<Host> host) {
    if (auto previous = currentPopup()) previous->close();
    releaseAtQuit();
    std::shared_ptr<Popup> popup(new Popup(presenter, box, host));
    popup->open();
    currentPopup() = popup;
    return popup;
}

Popup::Popup(platform::Presenter& presenter, const platform::Rect& box, std::optional<Host> host)
    : presenter_(presenter), anchor_(box), hostWindow_(host) {
    width_ = static_cast<int>(std::lround(Placement::width(anchor_, screen())));
    // A window prepared ahead serves only a popup of its own: one inside a
    // host is a child of that host.
    std::optional<Built> window = host ? std::nullopt : takePrepared(presenter);
    if (host) discardPrepared();
    if (window) window->view->setFixedWidth(width_);
    else window = build(presenter, width_, host);
    model_ = window->model;
    panel_ = window->panel;
    host_ = window->view;
}

Popup::~Popup() {
    for (const platform::Presenter::ClickWatch watch : monitors_) presenter_.unwatchOutsideClicks(watch);
    // While the application is going, a pending fit that held the popup may
    // be let go with Qt's event queue locked: the window is left to go with
    // the process.
    if (!qApp || QCoreApplication::closingDown() || !panel_) return;
    // The last holder may let go from inside one of the window's own
    // handlers (Escape, "Close"), so the window goes once that has returned.
    panel_->hide();
    panel_->deleteLater();
}

void Popup::open() {
    std::weak_ptr<Popup> weak = weak_from_this();
    auto closer = [weak] {
        if (auto popup = weak.lock()) popup->close();
    };
    model_->onResize = [weak] {
        if (auto popup = weak.lock()) popup->fit();
    };
    model_->onClose = closer;
    panel_->onEsc = closer;
    fit();
    panel_->show();
    panel_->raise();
    if (hostWindow_) {
        // The host is the window with the keyboard; the card takes the focus
        // inside it, for Escape and Ctrl+C.
        panel_->setFocus();
        return;
    }
    panel_->activateWindow();
    auto outside = [weak] {
        if (auto popup = weak.lock(); popup && !popup->outsideClicksHeld_) popup->close();
    };
    if (auto watch = presenter_.watchOutsideClicks(outside)) monitors_.push_back(*watch);
}

std::optional<platform::Rect> Popup::screen() const {
    return Placement::visibleFrame(anchor_, platform::ScreensQt::list());
}

void Popup::fit() {
    const std::optional<platform::Rect> visible = screen();
    // The window is gone only with its host, and then there is nothing left
    // to measure or place.
    if (!panel_) return;
    if (model_->phase() == PopupModel::Phase::done && visible)
        model_->setBodyHeight(Placement::bodyHeight(host_->unscrolledHeight(), visible->height));
    const int height = host_->naturalHeight();
    const platform::Rect frame = Placement::frame(anchor_, width_, height, visible);
    QRect geometry = toQt(frame);
    if (hostWindow_) geometry.translate(-toQt(hostWindow_->screen).topLeft());
    panel_->setGeometry(geometry);
}

void Popup::done(const Reading& reading) {
    // Queued before the view hears of the change, so the fit builds the new
    // content and gives it its scrolling body before it is first shown.
    QTimer::singleShot(0, qApp, [popup = shared_from_this()] { popup->fit(); });
    model_->setReading(reading);
    model_->setPhase(PopupModel::Phase::done);
}

void Popup::failed(const std::string& message, const std::string& original) {
    model_->setMessage(message);
    if (!original.empty()) model_->setReading(Reading{"text", {{"", "", "", false, original, ""}}});
    model_->setPhase(PopupModel::Phase::failed);
    model_->setShowOriginal(true);
    QTimer::singleShot(0, qApp, [popup = shared_from_this()] { popup->fit(); });
}

void Popup::close() {
    for (const platform::Presenter::ClickWatch watch : monitors_) presenter_.unwatchOutsideClicks(watch);
    monitors_.clear();
    const bool wasOpen = !closed_;
    closed_ = true;
    if (panel_) panel_->hide();
    // Held while whenClosed runs: the current popup may be the last holder.
    std::shared_ptr<Popup> self = currentPopup().get() == this ? currentPopup() : nullptr;
    if (self) currentPopup().reset();
    if (wasOpen && whenClosed) {
        auto handler = std::move(whenClosed);
        whenClosed = nullptr;
        handler();
    }
}

PopupPanel* Popup::panel() const { return panel_.data(); }

PopupView* Popup::view() const { return panel_ ? host_ : nullptr; }

platform::Rect Popup::frame() const {
    if (!panel_) return {};
    QRect geometry = panel_->geometry();
    if (hostWindow_) geometry.translate(toQt(hostWindow_->screen).topLeft());
    return {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
}

}  // namespace zelko
