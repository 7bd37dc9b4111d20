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

#include "platform/Session.h"

namespace zelko::platform::ScreenshotPortal {

// done runs once on the main thread with the picture, or with none and what
// went wrong (its technical detail in detail); with none and Reason::none
// when the request was withdrawn or the user cancelled the desktop's dialog.
// When the desktop may ask
// the user first (mayAsk), it waits for the answer for as long as it takes;
// otherwise a portal silent for 10 seconds counts as not answering. What it
// returns withdraws the request, and closes the dialog the desktop shows for
// it where the desktop can.
std::function<void()> take(bool mayAsk,
                           std::function<void(std::optional<QImage>, const FreezeFailure& failure,
                                              const std::string& detail)> done);

// Reads the picture a file:// address names, and removes the file.
std::optional<QImage> readAndRemove(const QString& uri);

}  // namespace zelko::platform::ScreenshotPortal
