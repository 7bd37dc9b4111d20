#pragma once
// A picture of the whole desktop from KWin itself (org.kde.KWin.ScreenShot2),
// without the pointer in it: KDE's Screenshot portal always asks KWin to
// draw the pointer in. KWin serves only programs whose installed desktop
// entry lists that interface under X-KDE-DBUS-Restricted-Interfaces;
// elsewhere the call is refused and the caller takes the portal's picture.
#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace zelko::platform::KWinScreenshot {

// done runs once on the main thread with the picture at the screens' own
// pixels, or with none and KWin's reason.
void take(std::function<void(std::optional<QImage>, const std::string& detail)> done);

// The picture KWin wrote to the pipe, described by the call's results
// (width, height, stride, format); none when they do not agree.
std::optional<QImage> imageOf(const QByteArray& bytes, const QVariantMap& results);

}  // namespace zelko::platform::KWinScreenshot
