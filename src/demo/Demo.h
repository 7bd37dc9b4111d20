#pragma once
// The self-running demonstration: a floating card with sample Hebrew is
// snapped by region or by a synthetic drag through the screenshot tool, and
// the normal snap flow runs on it.
#include <functional>
#include <optional>
#include <string>

#include "capture/Capture.h"
#include "geometry/Geometry.h"
#include "platform/Platform.h"

namespace zelko::Demo {

// What the demonstration hands its grab to: the region test run, which
// prints, takes the optional screenshot, runs the clean-up and ends the process.
using SnapAndPrint = std::function<void(const Capture::Grab&, std::optional<std::string> shot, std::function<void()> cleanup)>;

// Shows the card and snaps it half a second later. Main thread; returns at once.
// words tell why the desktop could not be seen, should it fail.
void run(platform::Platform& platform, const std::string& style, bool drag, std::optional<std::string> shot,
         Capture::FailureWords words, SnapAndPrint snapAndPrint);

}  // namespace zelko::Demo
