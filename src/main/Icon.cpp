/*
 * Paints a speech bubble with a Z punched out of it, in a coordinate system 18 units wide. The
 * small icon gets its pixel density from the image's device pixel ratio, so the drawing code knows
 * nothing of scale. The large picture reuses the small icon at density 10 on white.
 */
#include "main/Icon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace zelko::Icon {

namespace {
// Draws the icon into an 18 x 18 unit square with y pointing down.
void draw(QPainter& painter, QColor colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(0.5, 1.5, 17, 12.5), 5, 5);
    QPainterPath tail;
    tail.moveTo(3.0, 12.0);
    tail.lineTo(1.5, 17.0);
    tail.lineTo(8.0, 13.0);
    tail.closeSubpath();
    // Merging the outlines first makes bubble and tail one shape, with no seam or hole where they
    // overlap.
    painter.fillPath(bubble.united(tail), colour);

    QFont font;
    font.setPointSizeF(9.5);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    // DestinationOut erases what lies under the glyph, so only the pen's opacity counts, not its
    // black. The target image needs an alpha channel.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.tightBoundingRect("Z");
    // The tight box is measured from the baseline origin, hence the subtracted left and top.
    // Vertically the Z is centred in the bubble's body (top 1.5, height 12.5), leaving out the
    // tail.
    const double x = (18 - box.width()) * 0.5 - box.left();
    const double y = 1.5 + (12.5 - box.height()) * 0.5 - box.top();
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x, y), "Z");
}
}  // namespace

QImage menuBarIcon(double pixelsPerPoint, QColor colour) {
    // Rounds to the nearest pixel: density 1.25 gives 22.5, so the side is 23.
    const int side = static_cast<int>(18 * pixelsPerPoint + 0.5);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(pixelsPerPoint);
    QPainter painter(&image);
    draw(painter, colour);
    return image;
}

QImage large() {
    QImage image(180, 180, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QRectF(0, 0, 180, 180), menuBarIcon(10));
    return image;
}

bool writeLarge(const QString& path) { return large().save(path, "PNG"); }

}  // namespace zelko::Icon
