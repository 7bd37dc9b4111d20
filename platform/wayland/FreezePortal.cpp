#include "wayland/FreezePortal.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "wayland/CurrentDesktop.h"
#include "wayland/GnomeOverview.h"
#include "wayland/KWinScreenshot.h"
#include "screens/ScreensQt.h"
#include "wayland/ScreenshotPermission.h"
#include "wayland/ScreenshotPortal.h"

namespace zelko::platform::FreezePortal {

Rect bounds(const std::vector<Screen>& screens) {
    if (screens.empty()) return {};
    const Rect& first = screens.front().frame;
    double left = first.x, top = first.y, right = first.x + first.width, bottom = first.y + first.height;
    for (const Screen& screen : screens) {
        const Rect& frame = screen.frame;
        left = std::min(left, frame.x);
        top = std::min(top, frame.y);
        right = std::max(right, frame.x + frame.width);
        bottom = std::max(bottom, frame.y + frame.height);
    }
    return {left, top, right - left, bottom - top};
}

std::vector<Picture> split(const QImage& whole, const std::vector<Screen>& screens) {
    std::vector<Picture> pictures;
    const Rect all = bounds(screens);
    if (all.width <= 0 || whole.isNull()) return pictures;
    // The portal draws every screen at one scale, the largest any has.
    const double scale = whole.width() / all.width;
    for (size_t index = 0; index < screens.size(); ++index) {
        const Rect& frame = screens[index].frame;
        const QRect area(static_cast<int>(std::lround((frame.x - all.x) * scale)),
                         static_cast<int>(std::lround((frame.y - all.y) * scale)),
                         static_cast<int>(std::lround(frame.width * scale)),
                         static_cast<int>(std::lround(frame.height * scale)));
        Screen described = screens[index];
        described.scale = scale;
        pictures.push_back(ScreensQt::picture(whole.copy(area), described));
    }
    return pictures;
}

namespace {
// Long enough for the compositor to take the permission dialog and Zelko's
// note off the screen.
constexpr int questionGoneMilliseconds = 300;
// How long the portal may take before Zelko shows that it waits: answers
// usually come within a fraction of a second, and a note that flashed by
// would only distract.
constexpr int slowMilliseconds = 1000;

// Withdraws the portal's request under way, if any.
std::function<void()> withdraw;

void deliver(const std::function<void(std::optional<FrozenDesktop>, const FreezeFailure&)>& whenReady,
             const QImage& whole) {
    FrozenDesktop desktop;
    // The screens as they are now: one may have come or gone while the
    // picture was taken.
    desktop.pictures = split(whole, ScreensQt::list());
    if (desktop.pictures.empty()) return whenReady(std::nullopt, {FreezeFailure::Reason::unreadablePicture, ""});
    whenReady(std::move(desktop), {});
}

// One request to the portal. mayTellSlow: whether a slow answer is told
// (not on the request that follows a wait already told, so that a portal
// slow every time cannot keep Zelko asking).
void throughPortal(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
                   std::function<void(FreezeWait)> whileWaiting, bool mayTellSlow = true) {
    // GNOME asks the user when it has no answer stored, and waits for as
    // long as the user takes.
    const bool mayAsk = CurrentDesktop::gnome() && !ScreenshotPermission::stored().has_value();
    if (mayAsk && whileWaiting) whileWaiting(FreezeWait::permission);
    struct Wait {
        bool answered = false;
        bool toldSlow = false;
    };
    auto wait = std::make_shared<Wait>();
    if (!mayAsk && mayTellSlow && whileWaiting)
        QTimer::singleShot(slowMilliseconds, [wait, whileWaiting] {
            if (wait->answered) return;
            wait->toldSlow = true;
            whileWaiting(FreezeWait::slow);
        });
    withdraw = ScreenshotPortal::take(mayAsk, [whenReady, whileWaiting, mayAsk, wait](std::optional<QImage> whole,
                                                                                     const FreezeFailure& failure,
                                                                                     const std::string& detail) {
        withdraw = nullptr;
        wait->answered = true;
        const bool told = mayAsk || wait->toldSlow;
        if (told && whileWaiting) whileWaiting(FreezeWait::over);
        if (!whole) {
            // The user reads words for what happened; the portal's own
            // account goes to standard error for whoever looks into it.
            if (failure.reason != FreezeFailure::Reason::none) qWarning("zelko: screenshot portal: %s", detail.c_str());
            return whenReady(std::nullopt, failure);
        }
        // The picture taken the moment the user allowed it, or the slow
        // desktop answered, may show the question and Zelko's note: once
        // they are gone, another, which comes at once now (the stored
        // answer lets it through, the portal is awake).
        if (told)
            return QTimer::singleShot(questionGoneMilliseconds, [whenReady, whileWaiting] {
                throughPortal(whenReady, whileWaiting, false);
            });
        deliver(whenReady, *whole);
    });
}
}  // namespace

void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
            std::function<void(FreezeWait)> whileWaiting) {
    if (CurrentDesktop::kde()) {
        return KWinScreenshot::take([whenReady, whileWaiting](std::optional<QImage> whole, const std::string&) {
            // Refused (no desktop entry that declares KWin's interface) or
            // failed: the portal's picture, with the pointer in it, will do.
            if (!whole) return throughPortal(whenReady, whileWaiting);
            deliver(whenReady, *whole);
        });
    }
    if (CurrentDesktop::gnome())
        return GnomeOverview::leave([whenReady, whileWaiting] { throughPortal(whenReady, whileWaiting); });
    throughPortal(std::move(whenReady), std::move(whileWaiting));
}

void cancel() {
    if (auto running = std::move(withdraw)) {
        withdraw = nullptr;
        running();
    }
}

}  // namespace zelko::platform::FreezePortal
