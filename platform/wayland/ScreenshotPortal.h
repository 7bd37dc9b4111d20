#pragma once
// A picture of the whole desktop through the Screenshot portal, taken
// without asking the user to choose anything (the portal returns no box, so
// the selection is ours). The portal's file is read and removed at once, and
// so is one that arrives after Zelko stopped waiting. It does not split the
// picture into screens, and it does not decide whether the desktop will ask
// the user first: the caller tells it.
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
    "The desktop did not let Zelko see the screen. Allow Zelko to take screenshots when your desktop asks, then try "
    "again.";
inline constexpr const char* silentMessage =
    "The desktop's screenshot portal did not answer within 10 seconds. Try again; if it keeps happening, restart "
    "xdg-desktop-portal (or log out and in again).";
// GNOME keeps a "Deny" for every program not installed as a Flatpak; Zelko
// offers to make GNOME forget it.
inline constexpr const char* deniedOnGnomeMessage =
    "GNOME is set to deny screenshots to Zelko (and to every other program not installed as a Flatpak), so Zelko "
    "cannot see the screen. Choose Ask Again, then Allow in the dialog that GNOME shows.";
// GNOME's portal stops waiting for its dialog after 25 seconds and never
// answers; the dialog stays on the screen, and answering it changes nothing.
inline constexpr const char* unansweredMessage =
    "GNOME's dialog asking whether Zelko may take screenshots was not answered within 25 seconds, after which GNOME "
    "no longer takes the answer. Close that dialog if it is still on the screen, then try again.";
inline constexpr const char* unreadableMessage =
    "The desktop's screenshot portal gave Zelko no picture it could read. Try again.";
inline constexpr const char* cancelledMessage =
    "The desktop's screenshot portal ended without a picture, although nobody was asked. Try again.";
// KDE's portal saves its picture in the Pictures folder and gives up when
// that folder is missing.
std::string noPicturesFolderMessage(const std::string& folder);

// done runs once on the main thread with the picture, or with none and the
// user's words for what went wrong (its technical detail in detail); with
// none and no words when the request was withdrawn or the user cancelled the
// desktop's dialog. When the desktop may ask
// the user first (mayAsk), it waits for the answer for as long as it takes;
// otherwise a portal silent for 10 seconds counts as not answering. What it
// returns withdraws the request, and closes the dialog the desktop shows for
// it where the desktop can.
std::function<void()> take(bool mayAsk,
                           std::function<void(std::optional<QImage>, const std::string& failure,
                                              const std::string& detail)> done);

// Reads the picture a file:// address names, and removes the file.
std::optional<QImage> readAndRemove(const QString& uri);

}  // namespace zelko::platform::ScreenshotPortal
