#pragma once
// A picture of the whole desktop through the Screenshot portal, taken
// without asking the user to choose anything (the portal returns no box, so
// the selection is ours). The portal's file is read and removed at once. It
// does not split the picture into screens.
#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace zelko::platform::ScreenshotPortal {

// What the user reads for each way the portal can fail.
inline constexpr const char* absentMessage =
    "Zelko needs xdg-desktop-portal to see the screen on Wayland. Install xdg-desktop-portal and your desktop's "
    "portal backend.";
inline constexpr const char* refusedMessage =
    "The desktop did not let Zelko see the screen. Allow Zelko to take screenshots when your desktop asks, or in its "
    "privacy settings (on GNOME: Settings > Apps > Zelko > Screenshots), then try again.";
inline constexpr const char* silentMessage =
    "The desktop's screenshot portal did not answer within 10 seconds. Try again; if it keeps happening, restart "
    "xdg-desktop-portal (or log out and in again).";
inline constexpr const char* unreadableMessage =
    "The desktop's screenshot portal gave Zelko no picture it could read. Try again.";

// done runs once on the main thread with the picture, or with none and the
// user's words for what went wrong (its technical detail in detail).
void take(std::function<void(std::optional<QImage>, const std::string& failure, const std::string& detail)> done);

// Reads the picture a file:// address names, and removes the file.
std::optional<QImage> readAndRemove(const QString& uri);

}  // namespace zelko::platform::ScreenshotPortal
