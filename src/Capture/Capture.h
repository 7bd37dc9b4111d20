#pragma once
// Taking the snap: the screenshot tool run interactively (a drag selects a
// box, a click a window, Escape cancels) or for a fixed region. The tool does
// not say which box was chosen, so while it runs a 120 Hz timer on the main
// thread watches the pointer and the left button, and the box is worked out
// from where the button went down and came up.
#include <functional>
#include <optional>

#include "Capture/Geometry.h"
#include "Platform.h"

namespace zelko::Capture {

// True while an interactive capture runs; main thread only.
bool busy();

// Starts an interactive capture and returns at once. The completion runs once
// on the main thread with the grab, or with none when the user cancelled or
// the tool could not start. Ignored, completion and all, while busy().
void interactive(platform::Platform& platform, std::function<void(std::optional<Grab>)> completion);

// Snaps a fixed region, given with the origin at the top-left of the primary
// screen, and waits for it. None when the tool wrote nothing.
std::optional<Grab> region(platform::Platform& platform, const Rect& topLeft);

}  // namespace zelko::Capture
