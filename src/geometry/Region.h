#pragma once
// The command line's rectangles: parsing "x,y,width,height" and printing
// rectangles and points the way the test modes report them.
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace zelko::Region {

// Splits at commas, drops empty pieces and pieces that are not a number as a
// whole (spaces included); exactly four numbers make a rectangle.
std::optional<platform::Rect> parse(const std::string& text);

// "(390.0, 370.0, 440.0, 210.0)": each number in its shortest exact form,
// with ".0" on whole numbers.
std::string describe(const platform::Rect& rect);
// "(390.0, 320.0)".
std::string describe(const platform::Point& point);
std::string number(double value);

}  // namespace zelko::Region
