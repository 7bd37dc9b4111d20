#include "icons/Icon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace zelko::Icon {

namespace {
QPainterPath bubble() {
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 1.5, 17, 12.5), 5, 5);
    QPainterPath tail;
    tail.moveTo(3.0, 12.0);
    tail.lineTo(1.5, 17.0);
    tail.lineTo(8.0, 13.0);
    tail.closeSubpath();
    return body.united(tail);
}

QFont letterFont() {
    QFont font;
    font.setPointSizeF(9.5);
    font.setWeight(QFont::Black);
    return font;
}

// Where the letter's baseline starts: centred on the bubble's body.
QPointF letterOrigin(const QFontMetricsF& metrics) {
    const QRectF box = metrics.tightBoundingRect("Z");
    return {(18 - box.width()) * 0.5 - box.left(), 1.5 + (12.5 - box.height()) * 0.5 - box.top()};
}

// Draws the icon into an 18 x 18 unit square with y pointing down.
void draw(QPainter& painter, QColor colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bubble(), colour);
    const QFont font = letterFont();
    painter.setFont(font);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::black);
    painter.drawText(letterOrigin(QFontMetricsF(font, painter.device())), "Z");
}

// Draws the tray's picture at whatever size the tray asks for, and answers
// to the theme's name for the icon.
class TrayEngine : public QIconEngine {
public:
    explicit TrayEngine(QColor colour) : colour_(colour) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const double pixelsPerPoint = rect.width() / 18.0 * painter->device()->devicePixelRatioF();
        painter->drawImage(rect, trayImage(pixelsPerPoint, colour_));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        QImage image = trayImage(std::min(size.width(), size.height()) / 18.0, colour_);
        image.setDevicePixelRatio(1);
        return QPixmap::fromImage(image);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }
    QString iconName() override { return symbolicName; }
    QString key() const override { return "zelko-tray"; }
    QIconEngine* clone() const override { return new TrayEngine(colour_); }

private:
    QColor colour_;
};

// Coordinates with at most three decimals, without trailing zeros.
QString number(double value) { return QString::number(value, 'f', 3).remove(QRegularExpression("\\.?0+$")); }

// The letter as an outline in the 18 x 18 unit square. Its size in points is
// taken at an image's 96 dots per inch, whatever the screen's, so that it
// keeps the size it has on the drawn icon.
QPainterPath letter() {
    QImage reference(1, 1, QImage::Format_ARGB32);
    const QFont font(letterFont(), &reference);
    QPainterPath path;
    path.addText(letterOrigin(QFontMetricsF(font, &reference)), font, "Z");
    return path.simplified();
}

// An outline as the d attribute of an SVG path.
QString pathData(const QPainterPath& outline) {
    QString data;
    for (int index = 0; index < outline.elementCount(); ++index) {
        const QPainterPath::Element element = outline.elementAt(index);
        if (element.isMoveTo()) data += index == 0 ? "M" : "Z M";
        else if (element.isLineTo()) data += "L";
        else if (element.isCurveTo()) data += "C";
        data += number(element.x) + " " + number(element.y) + " ";
    }
    return data.trimmed();
}
}  // namespace

QImage menuBarIcon(double pixelsPerPoint, QColor colour) {
    const int side = static_cast<int>(18 * pixelsPerPoint + 0.5);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(pixelsPerPoint);
    QPainter painter(&image);
    draw(painter, colour);
    return image;
}

QColor contrasting(QColor colour) { return colour.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black); }

QImage trayImage(double pixelsPerPoint, QColor colour) {
    const int side = static_cast<int>(18 * pixelsPerPoint + 0.5);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixelsPerPoint, pixelsPerPoint);
    // The ring keeps a width that small panels can show, and the bubble
    // shrinks about its centre to leave room for it inside the square.
    const double ring = std::max(trayRingPoints, trayRingPixels / pixelsPerPoint);
    const double scale = (18 - 2 * ring) / 17;
    painter.translate(9, 9);
    painter.scale(scale, scale);
    painter.translate(-9, -9.25);
    const QColor other = contrasting(colour);
    const QPainterPath body = bubble().simplified();
    painter.strokePath(body, QPen(other, 2 * ring / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(body, colour);
    painter.fillPath(letter(), other);
    return image;
}

QIcon trayIcon(QColor colour) { return QIcon(new TrayEngine(colour)); }

QPainterPath shape() {
    // Simplified paths fill odd-even, as the SVG says.
    return bubble().subtracted(letter()).simplified();
}

QString symbolicSvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 18 18\">\n"
           "  <style id=\"current-color-scheme\" type=\"text/css\">.ColorScheme-Text { color: #232629; }</style>\n"
           "  <path class=\"ColorScheme-Text\" fill=\"currentColor\" fill-rule=\"evenodd\" d=\"" +
           pathData(shape()) + "\"/>\n</svg>\n";
}

QString applicationSvg() {
    // The letter is drawn over the whole bubble rather than cut out of it, so
    // that it stays white on any dock or menu behind the icon.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 18 18\">\n"
           "  <path fill=\"" + QColor(applicationColour).name() + "\" fill-rule=\"evenodd\" d=\"" +
           pathData(bubble().simplified()) + "\"/>\n"
           "  <path fill=\"#ffffff\" fill-rule=\"evenodd\" d=\"" + pathData(letter()) + "\"/>\n</svg>\n";
}

QImage application(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 18.0, side / 18.0);
    painter.fillPath(bubble().simplified(), QColor(applicationColour));
    painter.fillPath(letter(), Qt::white);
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
