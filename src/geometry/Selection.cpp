/*
 * Leads from mouse points to the pixels of a picture. toGlobal brings a window's points into the
 * global space of the frames and boxes; spanned or windowUnder then yields a box, and pixelsOf
 * makes it relative to its screen and scales it. windowUnder builds on windowAt and within.
 */
#include "geometry/Selection.h"

#include <algorithm>
#include <cmath>

namespace zelko::Selection {

Point toGlobal(Point local, const Screen& screen) {
    return {screen.frame.x + local.x, screen.frame.y + local.y};
}

bool isClick(Point press, Point release) {
    // One short side is enough: 300 by 4 is a click, 300 by 5 is not.
    return std::abs(release.x - press.x) <= 4 || std::abs(release.y - press.y) <= 4;
}

Rect spanned(Point first, Point second) {
    return {std::min(first.x, second.x), std::min(first.y, second.y), std::abs(second.x - first.x),
            std::abs(second.y - first.y)};
}

std::optional<Rect> windowAt(Point point, const std::vector<Rect>& frames) {
    for (const Rect& frame : frames) {
        if (point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
            point.y < frame.y + frame.height)
            return frame;
    }
    return std::nullopt;
}

std::optional<Rect> windowUnder(Point point, const std::vector<Rect>& frames, const Screen& screen) {
    const Rect& frame = screen.frame;
    // Leaving out the right and bottom edges keeps a point on the border of two adjoining screens
    // from belonging to both.
    if (point.x < frame.x || point.x >= frame.x + frame.width || point.y < frame.y || point.y >= frame.y + frame.height)
        return std::nullopt;
    const std::optional<Rect> window = windowAt(point, frames);
    if (!window) return std::nullopt;
    // Never none here: the point lies inside both rectangles, so they overlap.
    return within(*window, frame);
}

std::optional<Rect> within(const Rect& box, const Rect& frame) {
    const double left = std::max(box.x, frame.x);
    const double top = std::max(box.y, frame.y);
    const double right = std::min(box.x + box.width, frame.x + frame.width);
    const double bottom = std::min(box.y + box.height, frame.y + frame.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

PixelRect pixelsOf(const Rect& box, const Screen& screen, int pictureWidth, int pictureHeight) {
    const double scale = screen.scale > 0 ? screen.scale : 1;
    const double left = (box.x - screen.frame.x) * scale;
    const double top = (box.y - screen.frame.y) * scale;
    // Edges are rounded rather than the width, so boxes that share an edge meet without a gap. At
    // scale 1.5, offset 1 and width 1 give edges 2 and 3.
    const int x = std::clamp(static_cast<int>(std::lround(left)), 0, pictureWidth);
    const int y = std::clamp(static_cast<int>(std::lround(top)), 0, pictureHeight);
    // With x as the lower bound the width cannot go negative; a box wholly outside the picture
    // comes out empty.
    const int right = std::clamp(static_cast<int>(std::lround(left + box.width * scale)), x, pictureWidth);
    const int bottom = std::clamp(static_cast<int>(std::lround(top + box.height * scale)), y, pictureHeight);
    return {x, y, right - x, bottom - y};
}

std::string sizeLabel(const Rect& box, double scale) {
    return std::to_string(std::lround(box.width * scale)) + " × " + std::to_string(std::lround(box.height * scale));
}

}  // namespace zelko::Selection
