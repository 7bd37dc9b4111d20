#pragma once
// Screens as Qt sees them (xcb or offscreen), in points with the origin at the
// bottom-left of the primary screen. Frames come from the screens' geometry,
// visible frames from their available geometry, scale from the device pixel
// ratio. It needs a QGuiApplication; without one the list is empty.
#include <vector>

#include "platform/Session.h"

class QImage;

namespace zelko::platform::ScreensQt {

std::vector<Screen> list();
// Turns a top-left-origin rectangle into bottom-left origin, and back: the
// same flip about the primary screen's height.
Rect flip(const Rect& rect, double primaryHeight);
// The primary screen's height in points, the axis of that flip; 0 without a
// screen.
double primaryHeight();
// A screen's picture made of an image: its pixels copied as 0xAARRGGBB words.
Picture picture(const QImage& image, const Screen& described);

}  // namespace zelko::platform::ScreensQt
