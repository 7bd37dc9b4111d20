#pragma once
// A synthetic left-button drag, as a person would make it: a move to the
// start, a press, twenty small steps 15 ms apart, a pause and a release.
#include <ostream>

#include "platform/Session.h"

namespace zelko::Mouse {

// Points in global points. Prints "synthetic drag cg <start> -> <end>", then
// posts the events; it blocks for about 0.55 seconds.
void drag(platform::Session& platform, platform::Point from, platform::Point to, std::ostream& out);

}  // namespace zelko::Mouse
