#include "geometry/Mouse.h"

#include <chrono>
#include <thread>

#include "geometry/Region.h"

namespace zelko::Mouse {

void drag(platform::Session& platform, platform::Point from, platform::Point to, std::ostream& out) {
    using namespace std::chrono_literals;
    const auto screens = platform.screens();
    const double height = screens.empty() ? 0 : screens.front().frame.height;
    const auto topLeft = [height](platform::Point point) { return platform::Point{point.x, height - point.y}; };

    out << "synthetic drag cg " << Region::describe(topLeft(from)) << " -> " << Region::describe(topLeft(to)) << "\n"
        << std::flush;
    platform.postMouse(platform::MouseAction::move, topLeft(from));
    std::this_thread::sleep_for(150ms);
    platform.postMouse(platform::MouseAction::press, topLeft(from));
    for (int step = 1; step <= 20; ++step) {
        const platform::Point point{from.x + (to.x - from.x) * step / 20, from.y + (to.y - from.y) * step / 20};
        std::this_thread::sleep_for(15ms);
        platform.postMouse(platform::MouseAction::drag, topLeft(point));
    }
    std::this_thread::sleep_for(100ms);
    platform.postMouse(platform::MouseAction::release, topLeft(to));
}

}  // namespace zelko::Mouse
