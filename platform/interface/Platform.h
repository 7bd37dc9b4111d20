#pragma once
// The operating-system layer as one object: each desktop session kind
// (X11Platform, WaylandPlatform) implements every role, and the test fake
// keeps everything in memory. Callers take only the role they need:
// Services, Session or Presenter. Files, child processes, HTTP and the clock
// are used directly and are not part of it.
#include "platform/Presenter.h"
#include "platform/Services.h"
#include "platform/Session.h"

namespace zelko::platform {

class Platform : public Services, public Session, public Presenter {};

}  // namespace zelko::platform
