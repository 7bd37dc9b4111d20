#include "screens/ScreensQt.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace zelko::platform::ScreensQt {

Rect flip(const Rect& rect, double primaryHeight) {
    return {rect.x, primaryHeight - rect.y - rect.height, rect.width, rect.height};
}

double primaryHeight() {
    QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return primary ? primary->geometry().height() : 0;
}

std::vector<Screen> list() {
    std::vector<Screen> screens;
    if (!qGuiApp) return screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return screens;
    QList<QScreen*> ordered = QGuiApplication::screens();
    ordered.removeAll(primary);
    ordered.prepend(primary);
    const double height = primary->geometry().height();
    for (QScreen* screen : ordered) {
        const QRect frame = screen->geometry();
        const QRect visible = screen->availableGeometry();
        screens.push_back({flip({double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())}, height),
                           flip({double(visible.x()), double(visible.y()), double(visible.width()), double(visible.height())}, height),
                           screen->devicePixelRatio()});
    }
    return screens;
}

Picture picture(const QImage& image, const Screen& described) {
    const QImage words = image.convertToFormat(QImage::Format_ARGB32);
    auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(words.width()) * words.height());
    for (int row = 0; row < words.height(); ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(words.constScanLine(row));
        std::copy(line, line + words.width(), pixels->begin() + static_cast<ptrdiff_t>(row) * words.width());
    }
    return {described, words.width(), words.height(), std::move(pixels)};
}

}  // namespace zelko::platform::ScreensQt
