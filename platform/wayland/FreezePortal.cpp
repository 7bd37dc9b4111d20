#include "FreezePortal.h"


#include <algorithm>
#include <cmath>

#include "ScreensQt.h"
#include "ScreenshotPortal.h"

namespace zelko::platform::FreezePortal {

Rect bounds(const std::vector<Screen>& screens) {
    if (screens.empty()) return {};
    const double primaryHeight = screens.front().frame.height;
    const Rect first = ScreensQt::flip(screens.front().frame, primaryHeight);
    double left = first.x, top = first.y, right = first.x + first.width, bottom = first.y + first.height;
    for (const Screen& screen : screens) {
        const Rect frame = ScreensQt::flip(screen.frame, primaryHeight);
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
    const double primaryHeight = screens.front().frame.height;
    for (size_t index = 0; index < screens.size(); ++index) {
        const Rect frame = ScreensQt::flip(screens[index].frame, primaryHeight);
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

void freeze(std::function<void(std::optional<FrozenDesktop>, const std::string& failure)> whenReady) {
    ScreenshotPortal::take([whenReady](std::optional<QImage> whole, const std::string& failure, const std::string& detail) {
        if (!whole) {
            // The user reads the words; the portal's own account goes to
            // standard error for whoever looks into it.
            qWarning("zelko: screenshot portal: %s", detail.c_str());
            return whenReady(std::nullopt, failure);
        }
        FrozenDesktop desktop;
        // The screens as they are now: one may have come or gone while the
        // portal worked.
        desktop.pictures = split(*whole, ScreensQt::list());
        if (desktop.pictures.empty()) return whenReady(std::nullopt, ScreenshotPortal::unreadableMessage);
        whenReady(std::move(desktop), "");
    });
}

}  // namespace zelko::platform::FreezePortal
