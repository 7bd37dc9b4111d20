#pragma once
// GNOME's stored answer to "Allow Applications to Take Screenshots?", read
// and forgotten through the portal's PermissionStore. GNOME stores it for
// every program outside a sandbox at once (application id ""), so a "Deny"
// keeps every later screenshot from Zelko failing without a dialog until it
// is forgotten. Other desktops do not ask, and store nothing here.
#include <optional>

namespace zelko::platform::ScreenshotPermission {

// The stored answer: true for allowed, false for denied, none when nothing
// is stored (the desktop will ask) or the store cannot be reached.
std::optional<bool> stored();

// Forgets the stored answer, so that the desktop asks at the next screenshot.
void forget();

}  // namespace zelko::platform::ScreenshotPermission
