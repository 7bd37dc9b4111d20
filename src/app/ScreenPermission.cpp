// The words for each way the desktop can fail to show Zelko the screen: the
// platform tells what happened, and the user reads it here, with what to do.
#include "app/Menu.h"

namespace zelko::ScreenPermission {

std::string failureText(const platform::FreezeFailure& failure) {
    using Reason = platform::FreezeFailure::Reason;
    switch (failure.reason) {
    case Reason::none:
        return "";
    case Reason::portalAbsent:
        return "Zelko needs xdg-desktop-portal to see the screen on Wayland. Install xdg-desktop-portal and your "
               "desktop's portal backend.";
    case Reason::refused:
        return "The desktop did not let Zelko see the screen. Allow Zelko to take screenshots when your desktop "
               "asks, then try again.";
    case Reason::portalSilent:
        return "The desktop's screenshot portal did not answer within 10 seconds. Try again; if it keeps happening, "
               "restart xdg-desktop-portal (or log out and in again).";
    // GNOME keeps a "Deny" for every program not installed as a Flatpak;
    // Zelko offers to make GNOME forget it.
    case Reason::deniedOnGnome:
        return "GNOME is set to deny screenshots to Zelko (and to every other program not installed as a Flatpak), "
               "so Zelko cannot see the screen. Choose Ask Again, then Allow in the dialog that GNOME shows.";
    // GNOME's portal stops waiting for its dialog after 25 seconds and never
    // answers; the dialog stays on the screen, and answering it changes
    // nothing.
    case Reason::unansweredOnGnome:
        return "GNOME's dialog asking whether Zelko may take screenshots was not answered within 25 seconds, after "
               "which GNOME no longer takes the answer. Close that dialog if it is still on the screen, then try "
               "again.";
    case Reason::unreadablePicture:
        return "The desktop's screenshot portal gave Zelko no picture it could read. Try again.";
    case Reason::portalGaveUp:
        return "The desktop's screenshot portal ended without a picture, although nobody was asked. Try again.";
    case Reason::noPicturesFolder:
        return "The desktop's screenshot portal could not save its picture, because the Pictures folder (" +
               failure.subject + ") does not exist. Create that folder, then try again.";
    case Reason::noScreen:
        return "no screen to read";
    case Reason::screenUnreadable:
        return "the X server gave no picture of screen " + failure.subject;
    }
    return "";
}

}  // namespace zelko::ScreenPermission
