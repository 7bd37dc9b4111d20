#pragma once
// The arithmetic of a capture: which screen a point is on and the snap's file
// name. Pure functions, free of any window system.
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zelko::Capture {

using platform::Point;
using platform::Rect;
using platform::Screen;

// One snap: its PNG file, its box in global points and its pixel density.
struct Grab {
    std::string png;
    Rect rect;
    double pixelsPerPoint = 1;
    bool operator==(const Grab&) const = default;
};

// The scale of the first screen whose frame holds the point (left and top
// edges in, right and bottom edges out); else the main screen's, which on X11
// is the primary one; with no screen at all, 2.
double scaleAt(Point point, const std::vector<Screen>& screens);

// "<folder>/orvane-<UPPER-CASE UUID>.png".
std::string snapPath(const std::string& folder);

}  // namespace zelko::Capture
