#pragma once
// The platform for the desktop session the Qt application runs in.
#include <memory>

#include "platform/Platform.h"

namespace zelko::platform {

// Wayland when Qt's platform is wayland, X11 otherwise. Needs the
// QGuiApplication to exist.
std::unique_ptr<Platform> forSession();

}  // namespace zelko::platform
