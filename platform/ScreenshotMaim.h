#pragma once
// The screenshot tool on X11: maim, found on the search path. An interactive
// selection runs "maim -s -u PATH" (a drag selects a box, a click a window,
// Escape cancels and writes nothing); a fixed region "maim -u -g WxH+X+Y PATH"
// in pixels, from a region in points whose fractions are dropped; the whole
// screen "maim -u PATH". It only runs the tool; reading the file is the
// caller's job.
#include <functional>
#include <string>
#include <vector>

#include "Platform.h"

namespace zelko::platform::ScreenshotMaim {

// The tool's arguments; region in top-left-origin pixels.
std::vector<std::string> arguments(const ScreenshotRequest& request);
void start(const ScreenshotRequest& request, double pixelsPerPoint,
           std::function<void(const std::string& failure)> whenDone);
// Runs the tool and waits for it to exit.
void run(const ScreenshotRequest& request, double pixelsPerPoint);

}  // namespace zelko::platform::ScreenshotMaim
