/*
 * Converts between points, pixels and screens, and names and measures snap files. Global
 * coordinates here grow upwards, and the first entry of a screen list serves as the primary one.
 * rectFor() relies on scaleAt() to turn a picture's pixels into points.
 */
#include "Capture/Geometry.h"

#include <cmath>

#include <uuid/uuid.h>
#include <vips/vips8>

#include "Pipeline/Vips.h"

namespace zelko::Capture {

double scaleAt(Point point, const std::vector<Screen>& screens) {
    for (const Screen& screen : screens) {
        const Rect& frame = screen.frame;
        // The far edges are excluded, so a point on the border of two adjoining screens belongs to
        // just one.
        if (point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
            point.y < frame.y + frame.height)
            return screen.scale;
    }
    return screens.empty() ? 2.0 : screens.front().scale;
}

Rect rectFor(std::optional<PixelSize> picture, std::optional<Point> start, std::optional<Point> end, Point pointer,
             const std::vector<Screen>& screens) {
    if (start && end) {
        const double width = std::abs(end->x - start->x);
        const double height = std::abs(end->y - start->y);
        // A drag from (100, 200) to (50, 260) gives x 50, y 200, width 50, height 60. Four points
        // or less either way falls through to the guess below.
        if (width > 4 && height > 4) return {std::min(start->x, end->x), std::min(start->y, end->y), width, height};
    }
    const Point anchor = end.value_or(pointer);
    const double scale = scaleAt(anchor, screens);
    // A picture 600 pixels wide at scale 2 is 300 points wide, centred on the anchor.
    const double width = picture ? picture->width / scale : 300;
    const double height = picture ? picture->height / scale : 100;
    return {anchor.x - width * 0.5, anchor.y - height * 0.5, width, height};
}

Rect toGlobal(const Rect& topLeft, const std::vector<Screen>& screens) {
    const double height = screens.empty() ? 0 : screens.front().frame.height;
    // With a primary height of 1080, a region at y 100 and 200 high gets y 780, its bottom edge.
    return {topLeft.x, height - (topLeft.y + topLeft.height), topLeft.width, topLeft.height};
}

std::string snapPath(const std::string& folder) {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 36 characters of UUID and the closing null.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return folder + "/orvane-" + text + ".png";
}

std::optional<PixelSize> pictureSize(const std::string& path) {
    try {
        Vips::start();
        const vips::VImage image = vips::VImage::new_from_file(path.c_str());
        return PixelSize{image.width(), image.height()};
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

}  // namespace zelko::Capture
