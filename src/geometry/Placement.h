#pragma once
// Where the popup goes and how big it may be: pure arithmetic on rectangles in
// global screen points, so that every rule can be checked without a window
// system.
#include <optional>
#include <vector>

#include "platform/Geometry.h"

namespace zelko::Placement {

using platform::Rect;

// Gap kept between the popup and the edges of the visible area.
inline constexpr double margin = 8;

// The visible frame of the first screen whose frame overlaps the box, else of
// the primary screen (the first in the list); none when there are no screens.
std::optional<Rect> visibleFrame(const Rect& box, const std::vector<platform::Screen>& screens);

// The popup's width: the box's width kept between 380 and 560 points, and
// never wider than the visible area minus 20 (that limit wins over the 380
// minimum). Never less than one point, so there is always a window to show.
double width(const Rect& box, const std::optional<Rect>& visible);

// How tall the scrolling body may be once the reading is done: none while the
// whole content fits in three quarters of the visible height, else that
// limit minus 60 points (room for the buttons and the padding).
std::optional<double> bodyHeight(double naturalHeight, double visibleHeight);

// The popup's frame for its size: its top-left corner on the box's top-left
// corner, then pulled inside the visible area with the margin, first from the
// left and bottom, then from the right and top, which win when both conflict.
Rect frame(const Rect& box, double width, double height, const std::optional<Rect>& visible);

}  // namespace zelko::Placement
