#pragma once
// The tray icon: a filled speech bubble, tail at the lower left, with the
// letter Z cut out of it.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QString>

namespace zelko::Icon {

// The name under which the icon theme holds the one-colour icon that a
// desktop may recolour for its panel.
inline constexpr const char* symbolicName = "zelko-symbolic";

// The 18 x 18 point icon at the given pixel density, drawn in one colour on
// a transparent background.
QImage menuBarIcon(double pixelsPerPoint = 1, QColor colour = Qt::black);
// The colour that stands out against the given one: white against dark
// colours, black against light ones.
QColor contrasting(QColor colour);
// The tray's picture, for panels that show it as it is, whatever their
// colour: the bubble in the colour, with the letter and a ring round the
// bubble in the contrasting colour. On a panel of the bubble's own shade the
// ring draws its outline; on the opposite shade the bubble itself stands
// out. The ring is at least trayRingPixels wide, or trayRingPoints where
// that is wider, and the bubble shrinks to keep it inside the square.
inline constexpr double trayRingPixels = 1.5;
inline constexpr double trayRingPoints = 0.75;
QImage trayImage(double pixelsPerPoint, QColor colour);
// The icon for the tray: trayImage() at any size, and named after the
// theme's symbolic icon, so that a tray that asks the theme by name gets the
// one it can recolour.
QIcon trayIcon(QColor colour);
// The bubble with the letter cut out, as one outline in the 18 x 18 unit
// square with y pointing down. The letter's size in points is taken at 96
// dots per inch, as on the images above.
QPainterPath shape();
// shape() as a symbolic SVG icon that desktops recolour.
QString symbolicSvg();

// The application's icon for menus, docks and software centres: the same
// bubble in colour with the letter in white, as a scalable SVG and as a
// square image of the given side in pixels.
inline constexpr QRgb applicationColour = 0xff2f6fde;
QString applicationSvg();
QImage application(int side);
// The 180 x 180 point image for --menubar-icon: the black bubble on white.
QImage large();
// Writes large() as PNG; false when it cannot be written.
bool writeLarge(const QString& path);

}  // namespace zelko::Icon
