#pragma once
// Taking the snap: interactively on our own selection screen over the frozen
// desktop (a drag selects a box, a click a window, Escape cancels), or for a
// fixed region with the screenshot tool. The interactive snap is cut from the
// frozen picture at the screen's pixels per point, so the box and the picture
// always agree.
#include <functional>
#include <optional>

#include "Capture/Geometry.h"
#include "Platform.h"

namespace zelko::Capture {

// True while an interactive capture runs; main thread only.
bool busy();

// Starts an interactive capture and returns at once. The completion runs once
// on the main thread with the grab, or with none when the user cancelled or
// the desktop could not be seen. Ignored, completion and all, while busy().
void interactive(platform::Platform& platform, std::function<void(std::optional<Grab>)> completion);

// Ends the interactive capture that runs, as Escape does; nothing otherwise.
void cancel();

// Snaps a fixed region, given with the origin at the top-left of the primary
// screen, and waits for it. None when the tool wrote nothing.
std::optional<Grab> region(platform::Platform& platform, const Rect& topLeft);

}  // namespace zelko::Capture
