/*
 * Looks up a point's pixel density by walking the screens in order, and names snap files from
 * random UUIDs without touching the disk.
 */
#include "geometry/Geometry.h"

#include <cmath>

#include <uuid/uuid.h>


namespace zelko::Capture {

double scaleAt(Point point, const std::vector<Screen>& screens) {
    for (const Screen& screen : screens) {
        const Rect& frame = screen.frame;
        // With frames spanning x 0–1440 and 1440–2880, x = 1440 belongs to the second alone.
        if (point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
            point.y < frame.y + frame.height)
            return screen.scale;
    }
    return screens.empty() ? 2.0 : screens.front().scale;
}

std::string snapPath(const std::string& folder) {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 32 hex digits, 4 hyphens and the closing null.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return folder + "/orvane-" + text + ".png";
}

}  // namespace zelko::Capture
