/*
 * Plays a mouse drag on the calling thread by posting events through the given session, with
 * sleeps to space them out.
 */
#include "geometry/Mouse.h"

#include <chrono>
#include <thread>

#include "geometry/Region.h"

namespace zelko::Mouse {

void drag(platform::Session& platform, platform::Point from, platform::Point to, std::ostream& out) {
    using namespace std::chrono_literals;
    out << "synthetic drag cg " << Region::describe(from) << " -> " << Region::describe(to) << "\n" << std::flush;
    platform.postMouse(platform::MouseAction::move, from);
    std::this_thread::sleep_for(150ms);
    platform.postMouse(platform::MouseAction::press, from);
    for (int step = 1; step <= 20; ++step) {
        // Each point is measured from the start, so rounding does not add up over the steps: x
        // from 100 to 300 gives 110, 120 and at last 300.
        const platform::Point point{from.x + (to.x - from.x) * step / 20, from.y + (to.y - from.y) * step / 20};
        std::this_thread::sleep_for(15ms);
        platform.postMouse(platform::MouseAction::drag, point);
    }
    std::this_thread::sleep_for(100ms);
    platform.postMouse(platform::MouseAction::release, to);
}

}  // namespace zelko::Mouse
