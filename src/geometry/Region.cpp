/*
 * Reads, checks and prints rectangles, and flips them between top-left and bottom-left origins.
 * parse looks only at the form and count of the numbers, so a zero or negative side gets through
 * it and is turned down by problem. Both describe functions print through number, and both flips
 * share mirrored.
 */
#include "geometry/Region.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/Names.h"

namespace zelko::Region {

namespace {
// A whole piece read as one number: no white space around it, nothing left over.
std::optional<double> wholeNumber(const std::string& piece) {
    // strtod would skip leading white space, and would read an empty piece as 0 with nothing left
    // over, so both are refused first.
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(piece.c_str(), &end);
    if (end != piece.c_str() + piece.size()) return std::nullopt;
    return value;
}
}  // namespace

std::optional<platform::Rect> parse(const std::string& text) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        // Dropped pieces leave no gap: "1,2,,x,3,4" still gives four numbers.
        if (comma > start)
            if (auto value = wholeNumber(text.substr(start, comma - start))) numbers.push_back(*value);
        start = comma + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return platform::Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<std::string> problem(const platform::Rect& rect, const std::vector<platform::Screen>& screens) {
    // Written so that a side that is not a number counts as empty too.
    if (!(rect.width > 0 && rect.height > 0)) return Names::Printed::emptyBox;
    const auto overlaps = [&](const platform::Screen& screen) {
        const platform::Rect& frame = screen.frame;
        return rect.x < frame.x + frame.width && frame.x < rect.x + rect.width && rect.y < frame.y + frame.height &&
               frame.y < rect.y + rect.height;
    };
    // An empty screen list also ends up here.
    if (std::none_of(screens.begin(), screens.end(), overlaps)) return Names::Printed::offScreens;
    return std::nullopt;
}

std::string number(double value) {
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer always has room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 390 becomes "390.0", while 100000 is already "1e+05" and stays so, as do infinities and NaN.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string describe(const platform::Rect& rect) {
    return "(" + number(rect.x) + ", " + number(rect.y) + ", " + number(rect.width) + ", " + number(rect.height) + ")";
}

std::string describe(const platform::Point& point) { return "(" + number(point.x) + ", " + number(point.y) + ")"; }

namespace {
// Mirrors a rectangle about the primary screen's horizontal middle: the same
// arithmetic takes either form to the other.
platform::Rect mirrored(const platform::Rect& rect, const std::vector<platform::Screen>& screens) {
    const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height;
    // With a primary height of 900, y 370 and height 210 give 320, and 320 gives 370 again if the
    // same screens are passed.
    return {rect.x, primaryHeight - (rect.y + rect.height), rect.width, rect.height};
}
}  // namespace

platform::Rect bottomLeft(const platform::Rect& rect, const std::vector<platform::Screen>& screens) {
    return mirrored(rect, screens);
}

platform::Rect topLeft(const platform::Rect& bottomLeft, const std::vector<platform::Screen>& screens) {
    return mirrored(bottomLeft, screens);
}

}  // namespace zelko::Region
