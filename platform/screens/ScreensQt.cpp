/*
 * Copies what Qt knows of screens and images into the platform's own types. list() asks Qt afresh
 * on each call; picture() pairs an image's pixels with the screen it is given.
 */
#include "screens/ScreensQt.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace zelko::platform::ScreensQt {

namespace {
Rect rectOf(const QRect& rect) { return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}; }
}  // namespace

std::vector<Screen> list() {
    std::vector<Screen> screens;
    if (!qGuiApp) return screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return screens;
    QList<QScreen*> ordered = QGuiApplication::screens();
    // Puts the primary screen first and keeps the others in Qt's order: A, primary, B becomes
    // primary, A, B.
    ordered.removeAll(primary);
    ordered.prepend(primary);
    for (QScreen* screen : ordered)
        screens.push_back({rectOf(screen->geometry()), rectOf(screen->availableGeometry()), screen->devicePixelRatio()});
    return screens;
}

Picture picture(const QImage& image, const Screen& described) {
    const QImage words = image.convertToFormat(QImage::Format_ARGB32);
    auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(words.width()) * words.height());
    for (int row = 0; row < words.height(); ++row) {
        // Copied row by row because an image's rows may be padded; in the vector, pixel (x, y) is
        // at y * width + x.
        const auto* line = reinterpret_cast<const uint32_t*>(words.constScanLine(row));
        std::copy(line, line + words.width(), pixels->begin() + static_cast<ptrdiff_t>(row) * words.width());
    }
    return {described, words.width(), words.height(), std::move(pixels)};
}

}  // namespace zelko::platform::ScreensQt
