/*
 * Finds the screen area a box belongs to and fits a popup into it. No state is kept: visibleFrame
 * returns the form that width and frame take, and both drop their screen limits when it is empty.
 */
#include "geometry/Placement.h"

#include <algorithm>

namespace zelko::Placement {

namespace {
// Rectangles that only touch along an edge do not overlap.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
}  // namespace

std::optional<Rect> visibleFrame(const Rect& box, const std::vector<platform::Screen>& screens) {
    // A box across two screens goes to the one listed first, however small its share.
    for (const platform::Screen& screen : screens)
        if (overlap(screen.frame, box)) return screen.visibleFrame;
    if (screens.empty()) return std::nullopt;
    return screens.front().visibleFrame;
}

double width(const Rect& box, const std::optional<Rect>& visible) {
    double result = std::min(std::max(box.width, 380.0), 560.0);
    if (visible && result > visible->width - 20) result = visible->width - 20;
    return std::max(result, 1.0);
}

std::optional<double> bodyHeight(double naturalHeight, double visibleHeight) {
    const double limit = visibleHeight * 0.75;
    // At a visible height of 800 the limit is 600: 600 gives none, 601 gives 540.
    if (naturalHeight > limit) return limit - 60;
    return std::nullopt;
}

Rect frame(const Rect& box, double width, double height, const std::optional<Rect>& visible) {
    double x = box.x;
    double y = box.y;
    if (visible) {
        x = std::max(x, visible->x + margin);
        x = std::min(x, visible->x + visible->width - width - margin);
        // A 700 point popup in a visible height of 600 from y 0 goes to -108 here, then to 8
        // below.
        y = std::min(y, visible->y + visible->height - height - margin);
        y = std::max(y, visible->y + margin);
    }
    return {x, y, width, height};
}

}  // namespace zelko::Placement
