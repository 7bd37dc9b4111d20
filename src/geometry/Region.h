#pragma once
// The command line's rectangles: parsing "x,y,width,height" and printing
// rectangles and points the way the test modes report them.
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zelko::Region {

// Splits at commas, drops empty pieces and pieces that are not a number as a
// whole (spaces included); exactly four numbers make a rectangle.
std::optional<platform::Rect> parse(const std::string& text);

// Why a parsed rectangle cannot be snapped, in words, or none: a side that
// is not above zero (an empty box), or no screen that it overlaps.
std::optional<std::string> problem(const platform::Rect& rect, const std::vector<platform::Screen>& screens);

// "(390.0, 370.0, 440.0, 210.0)": each number in its shortest exact form,
// with ".0" on whole numbers.
std::string describe(const platform::Rect& rect);
// "(390.0, 320.0)".
std::string describe(const platform::Point& point);
std::string number(double value);

// The boxes the --region and --demo modes print, and the demonstration's
// card, keep the form those modes have always used: origin at the bottom-left
// corner of the primary screen (the first), y up. These two are the only
// conversion between that form and the program's own top-left geometry; the
// primary screen's top edge is taken to be at 0, and with no screen at all
// its height is 0.
platform::Rect bottomLeft(const platform::Rect& rect, const std::vector<platform::Screen>& screens);
platform::Rect topLeft(const platform::Rect& bottomLeft, const std::vector<platform::Screen>& screens);

}  // namespace zelko::Region
