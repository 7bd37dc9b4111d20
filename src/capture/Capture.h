#pragma once
// Taking the snap: interactively on our own selection screen over the frozen
// desktop (a drag selects a box, a click a window, Escape cancels), or for a
// fixed region with the screenshot tool. The interactive snap is cut from the
// frozen picture at the screen's pixels per point, so the box and the picture
// always agree. Where the desktop places windows itself (Wayland), the chosen
// screen's part of the selection screen stays as the stage the popup opens
// on.
#include <functional>
#include <optional>
#include <string>

class QWidget;

#include "geometry/Geometry.h"
#include "platform/Platform.h"

namespace zelko::Capture {

// True while an interactive capture runs; main thread only.
bool busy();
// True while the selection screen is up (the desktop is frozen).
bool selecting();

// The user's words for why the desktop could not be seen: the platform tells
// what happened, the program chooses the words. Capture logs them, and hands
// them on.
using FailureWords = std::function<std::string(const platform::FreezeFailure&)>;

// A box chosen on the selection screen and the frozen picture it is to be
// cut from. Its file is not written yet: the popup can open at once, and the
// cut and its encoding follow off the main thread.
struct Snap {
    // Where the file will be, the box in global points and its scale.
    Grab grab;
    platform::Picture picture;
};

// Cuts the snap's box out of its picture into a private PNG file at
// grab.png, and returns the grab. Safe on any thread. Throws
// Fail("Could not save the snap").
Grab cut(const Snap& snap);

// Starts an interactive capture and returns at once; a stage still open goes
// first. The completion runs once on the main thread with the snap, or with
// none when the user cancelled or the desktop could not be seen; in that last
// case failed (when given) runs first, with the words for the user. waiting
// (when given) runs while the desktop asks the user before it shows the
// screen; pressed (when given) at each press on the selection screen, while
// the box is still being chosen. Ignored, completion and all, while busy().
void interactive(platform::Platform& platform, FailureWords words, std::function<void(std::optional<Snap>)> completion,
                 std::function<void(const std::string& failure)> failed = {},
                 std::function<void(platform::FreezeWait)> waiting = {}, std::function<void()> pressed = {});

// Ends the interactive capture that runs, as Escape does, and withdraws a
// freeze the desktop is still working on; nothing otherwise.
void cancel();

// The window the popup of the last grab opens in, and the screen it covers
// (global points), while it stays.
struct Stage {
    QWidget* window = nullptr;
    Rect screen;
};
std::optional<Stage> stage();
// Runs once when the stage ends: by a click beside the popup, Escape, or
// closeStage().
void whenStageEnds(std::function<void()> handler);
// Ends the stage, if there is one.
void closeStage();

// Snaps a fixed region (global points) and waits for it. None when the tool
// wrote nothing. Where the desktop places windows itself, the region is cut
// from a frozen desktop whose stage stays for the popup, as after a drag; a
// desktop that cannot be seen there is told on standard error in words.
std::optional<Grab> region(platform::Platform& platform, const FailureWords& words, const Rect& rect);

}  // namespace zelko::Capture
