#pragma once
// The desktop frozen for the selection screen on X11: each screen's picture
// read straight from the X server (through Qt's screen grab of the root
// window), and the top-level windows' frames as the window manager stacks
// them. It does not select anything and keeps nothing: the caller owns the
// pictures and lets them go once the snap is cut.
#include <optional>

#include "platform/Platform.h"

namespace zelko::platform::FreezeX11 {

// None, with what went wrong, when a screen cannot be read.
std::optional<FrozenDesktop> freeze(FreezeFailure& failure);

}  // namespace zelko::platform::FreezeX11
