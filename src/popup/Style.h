#pragma once
// The popup's fonts and colours. Sizes are in points, which Qt calls logical
// pixels, so text keeps its size on screens of any density. The font is Noto
// Sans, with Noto Sans Hebrew for Hebrew and DejaVu Sans behind both; light
// or dark appearance is read from the palette, so a view follows whatever
// palette it is given.
#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

#include "popup/Colours.h"

namespace zelko::Style {

enum class Scheme { light, dark };

QFont font(int points, QFont::Weight weight = QFont::Normal);

// Dark when the window colour is darker than mid-grey.
Scheme scheme(const QPalette& palette);
// The palettes the preview draws with, one per appearance.
QPalette palette(Scheme scheme);
// The palette for every window of the program: the desktop's own where the
// desktop states no preference or its palette already has the preferred
// appearance, else the one above for that appearance.
QPalette following(const QPalette& desktop, std::optional<bool> dark);

// The palette's main text colour at the given opacity.
QColor primary(const QPalette& palette, double opacity = 1);
QColor colour(const Colours::Rgb& rgb, double opacity = 1);

// Text sizes.
inline constexpr int englishPoints = 15;
inline constexpr int originalPoints = 13;
inline constexpr int namePoints = 13;
inline constexpr int phonePoints = 12;
inline constexpr int timePoints = 11;
inline constexpr int messagePoints = 14;
inline constexpr int buttonPoints = 11;  // the small control size

// Opacities of the secondary texts.
inline constexpr double detailOpacity = 0.75;
inline constexpr double originalOpacity = 0.80;

}  // namespace zelko::Style
