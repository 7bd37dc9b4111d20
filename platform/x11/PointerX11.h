#pragma once
// The pointer's position and the left button's state, asked of the X server
// with XQueryPointer. It answers even while another client (the screenshot
// tool) holds a pointer grab. Positions are X11 pixels, top-left origin.
#include <optional>

namespace zelko::platform::PointerX11 {

struct State {
    int x = 0;
    int y = 0;
    bool leftButton = false;
};

// None when there is no X connection.
std::optional<State> query();

}  // namespace zelko::platform::PointerX11
