#pragma once
// The arithmetic of the selection screen: from where the button went down
// and came up on a screen's window, the box the user chose, and the pixels of
// that screen's frozen picture that the snap is cut from. Pure functions,
// free of any window system.
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zelko::Selection {

using platform::Point;
using platform::Rect;
using platform::Screen;

// A point given in a screen's own window (its points, from its top-left
// corner) as a global point.
Point toGlobal(Point local, const Screen& screen);

// A drag of more than 4 points each way selects the box it spans; anything
// less counts as a click.
bool isClick(Point press, Point release);

// The rectangle two points span.
Rect spanned(Point first, Point second);

// The topmost window whose frame holds the point (left and top edges in,
// right and bottom edges out), from frames listed topmost first.
std::optional<Rect> windowAt(Point point, const std::vector<Rect>& frames);

// What a click at the point on this screen takes when the windows' frames
// are known (topmost first): the frame of the topmost window that holds the
// point, cut to the screen. None over the bare desktop, where the click takes
// the whole screen, and for a point off the screen. The selection screen
// outlines it before the click.
std::optional<Rect> windowUnder(Point point, const std::vector<Rect>& frames, const Screen& screen);

// The part of the box inside the frame; none when they do not overlap.
std::optional<Rect> within(const Rect& box, const Rect& frame);

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The pixels of a screen's picture under a box in global points, at the
// screen's scale, inside the picture.
PixelRect pixelsOf(const Rect& box, const Screen& screen, int pictureWidth, int pictureHeight);

// What the selection screen writes beside the box: its size in pixels,
// "640 × 480".
std::string sizeLabel(const Rect& box, double scale);

}  // namespace zelko::Selection
