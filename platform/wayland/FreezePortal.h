#pragma once
// The desktop frozen for the selection screen on Wayland: one picture of the
// whole desktop, cut into the screens' pictures. The picture comes from KWin
// itself on KDE (without the pointer), else from the Screenshot portal; on
// GNOME the Activities overview is left first, and the wait has no time
// limit while GNOME may be asking the user. A portal that keeps Zelko
// waiting for more than a second is told to the caller, so that the user
// sees why nothing happens yet. A Wayland client is never told
// where other windows are, so windowsKnown stays false. It keeps nothing but
// the freeze under way: the caller owns the pictures.
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zelko::platform::FreezePortal {

// The screens' bounding box in global points (screens given primary first):
// what a picture of the whole desktop shows.
Rect bounds(const std::vector<Screen>& screens);

// Cuts a picture of the whole desktop (the screens' bounding box, top-left at
// the box's top-left, at one scale) into one picture per screen, in the same
// order. Screens are given in global points (primary first).
std::vector<Picture> split(const QImage& whole, const std::vector<Screen>& screens);

void freeze(std::function<void(std::optional<FrozenDesktop>, const FreezeFailure& failure)> whenReady,
            std::function<void(FreezeWait)> whileWaiting);
// Withdraws the freeze under way: its whenReady runs with no desktop and no
// words.
void cancel();

}  // namespace zelko::platform::FreezePortal
