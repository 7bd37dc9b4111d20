#pragma once
// The screenshot tool on X11: maim, found on the search path, for snaps that
// need no selection: a fixed region "maim -u -g WxH+X+Y PATH"
// in pixels, from a region in points whose fractions are dropped; the whole
// screen "maim -u PATH". It only runs the tool; reading the file is the
// caller's job.
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zelko::platform::ScreenshotMaim {

// The tool's arguments; region in top-left-origin pixels.
std::vector<std::string> arguments(const ScreenshotRequest& request);
// Runs the tool and waits for it to exit.
void run(const ScreenshotRequest& request, double pixelsPerPoint);

}  // namespace zelko::platform::ScreenshotMaim
