#pragma once
// Points, rectangles and screens as the program measures them.
namespace zelko::platform {

// Global screen coordinates in points, as Qt's global logical coordinates:
// origin at the top-left corner of the primary screen as QScreen::geometry()
// reports it, y pointing down, unless a comment says otherwise. A screen's
// pixels are its points times its scale.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect frame;          // the whole screen
    Rect visibleFrame;   // without panels and docks
    double scale = 1;    // pixels per point
    bool operator==(const Screen&) const = default;
};

}  // namespace zelko::platform
