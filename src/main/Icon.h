#pragma once
// The tray icon: a filled speech bubble, tail at the lower left, with the
// letter Z cut out of it.
#include <QColor>
#include <QImage>
#include <QString>

namespace zelko::Icon {

// The 18 x 18 point icon at the given pixel density, drawn in one colour on
// a transparent background.
QImage menuBarIcon(double pixelsPerPoint = 1, QColor colour = Qt::black);
// The 180 x 180 point image for --menubar-icon: the black bubble on white.
QImage large();
// Writes large() as PNG; false when it cannot be written.
bool writeLarge(const QString& path);

}  // namespace zelko::Icon
