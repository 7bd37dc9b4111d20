#pragma once
// The desktop frozen for the selection screen on Wayland: one picture of the
// whole desktop from the Screenshot portal, cut into the screens' pictures.
// A Wayland client is never told where other windows are, so windowsKnown
// stays false. It keeps nothing: the caller owns the pictures.
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace zelko::platform::FreezePortal {

// The screens' bounding box in top-left-origin points (given in global
// points, primary first): what a picture of the whole desktop shows.
Rect bounds(const std::vector<Screen>& screens);

// Cuts a picture of the whole desktop (the screens' bounding box, top-left at
// the box's top-left, at one scale) into one picture per screen, in the same
// order. Screens are given in global points (primary first).
std::vector<Picture> split(const QImage& whole, const std::vector<Screen>& screens);

void freeze(std::function<void(std::optional<FrozenDesktop>, const std::string& failure)> whenReady);

}  // namespace zelko::platform::FreezePortal
