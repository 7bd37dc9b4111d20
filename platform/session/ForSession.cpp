/*
 * Chooses by Qt's platform name when called: any name but exactly "wayland", even "offscreen",
 * gets X11.
 */
#include "session/ForSession.h"

#include <QGuiApplication>

#include "wayland/WaylandPlatform.h"
#include "x11/X11Platform.h"

namespace zelko::platform {

std::unique_ptr<Platform> forSession() {
    if (QGuiApplication::platformName() == "wayland") return std::make_unique<WaylandPlatform>();
    return std::make_unique<X11Platform>();
}

}  // namespace zelko::platform
