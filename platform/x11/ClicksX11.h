#pragma once
// Clicks in other applications, seen through X Input 2 raw button events on
// the root window. Nothing is grabbed: the click still reaches the window it
// was meant for, and another client (the screenshot tool) can still take a
// grab of its own. Events come over a connection of their own, read on the
// main thread. It needs a QGuiApplication on the xcb platform.
#include <cstdint>
#include <functional>
#include <optional>

namespace zelko::platform::ClicksX11 {

using Token = std::uint64_t;

// Calls whenOutside on the main thread after each press of the left or the
// right button that lands outside every visible window of this program (the
// middle button and the wheel are ignored). None when clicks cannot be
// watched: no X server, or one without X Input 2.2.
std::optional<Token> watch(std::function<void()> whenOutside);
// Stops calling that handler; unknown tokens are ignored. Safe from inside a
// handler.
void unwatch(Token token);
// How many handlers are installed.
std::size_t watching();

}  // namespace zelko::platform::ClicksX11
