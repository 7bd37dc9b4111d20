#pragma once
// Screens as Qt sees them (xcb, wayland or offscreen), in Qt's global logical
// coordinates. Frames come from the screens' geometry, visible frames from
// their available geometry, scale from the device pixel ratio. It needs a
// QGuiApplication; without one the list is empty.
#include <vector>

#include "platform/Session.h"

class QImage;

namespace zelko::platform::ScreensQt {

std::vector<Screen> list();
// A screen's picture made of an image: its pixels copied as 0xAARRGGBB words.
Picture picture(const QImage& image, const Screen& described);

}  // namespace zelko::platform::ScreensQt
