#pragma once
// Synthetic mouse events through the XTest extension: motion and the left
// button, at top-left-origin X11 pixels. Other buttons and the keyboard are
// not offered. Without an X connection nothing happens.
#include "platform/Platform.h"

namespace zelko::platform::MouseXTest {

void post(MouseAction action, int x, int y);

}  // namespace zelko::platform::MouseXTest
