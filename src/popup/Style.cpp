/*
 * Builds fonts, palettes and colours as plain values, with no state kept here. The lightness of a
 * palette's window colour decides its scheme, and following() uses that test to choose between the
 * desktop's palette and one built by palette(). Text colours then come from whichever palette the
 * caller passes in.
 */
#include "popup/Style.h"

#include <QApplication>
#include <QStyle>

namespace zelko::Style {

QFont font(int points, QFont::Weight weight) {
    QFont result;
    result.setFamilies({"Noto Sans", "Noto Sans Hebrew", "DejaVu Sans"});
    // Set as a pixel size because Qt scales logical pixels itself; a point size would also depend
    // on the screen's reported DPI.
    result.setPixelSize(points);
    result.setWeight(weight);
    return result;
}

Scheme scheme(const QPalette& palette) {
    // Lightness runs from 0 to 255, so 127 is dark and 128 already light.
    return palette.color(QPalette::Window).lightness() < 128 ? Scheme::dark : Scheme::light;
}

QPalette palette(Scheme scheme) {
    QPalette result = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    if (scheme == Scheme::light) {
        // Without a colour group, setColor writes the active, inactive and disabled groups
        // together. Roles not named here keep the style's standard colours.
        result.setColor(QPalette::Window, QColor::fromRgbF(0.96f, 0.96f, 0.96f));
        result.setColor(QPalette::WindowText, Qt::black);
        result.setColor(QPalette::Text, Qt::black);
        result.setColor(QPalette::ButtonText, Qt::black);
        return result;
    }
    const QColor window = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    const QColor button = QColor::fromRgbF(0.30f, 0.30f, 0.30f);
    // Active and inactive get the same colours, so a window looks the same when it loses focus.
    // The disabled group is set apart below.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        result.setColor(group, QPalette::Window, window);
        result.setColor(group, QPalette::WindowText, Qt::white);
        result.setColor(group, QPalette::Base, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
        result.setColor(group, QPalette::AlternateBase, window);
        result.setColor(group, QPalette::Text, Qt::white);
        result.setColor(group, QPalette::Button, button);
        result.setColor(group, QPalette::ButtonText, Qt::white);
        // The percentages scale brightness: from a button at 0.30, lighter(150) gives about 0.45
        // and darker(150) about 0.20, which keeps bevels in order around the button colour.
        result.setColor(group, QPalette::Light, button.lighter(150));
        result.setColor(group, QPalette::Midlight, button.lighter(125));
        result.setColor(group, QPalette::Mid, button.darker(125));
        result.setColor(group, QPalette::Dark, button.darker(150));
        result.setColor(group, QPalette::Shadow, Qt::black);
        result.setColor(group, QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
        result.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    result.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    result.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    result.setColor(QPalette::Disabled, QPalette::Button, button);
    result.setColor(QPalette::Disabled, QPalette::Window, window);
    return result;
}

QPalette following(const QPalette& desktop, std::optional<bool> dark) {
    if (!dark) return desktop;
    const Scheme wanted = *dark ? Scheme::dark : Scheme::light;
    return scheme(desktop) == wanted ? desktop : palette(wanted);
}

QColor primary(const QPalette& palette, double opacity) {
    QColor result = palette.color(QPalette::WindowText);
    // Multiplied rather than assigned, so a text colour that is already translucent stays so:
    // alpha 0.5 at opacity 0.5 gives 0.25.
    result.setAlphaF(static_cast<float>(result.alphaF() * opacity));
    return result;
}

QColor colour(const Colours::Rgb& rgb, double opacity) {
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue),
                            static_cast<float>(opacity));
}

}  // namespace zelko::Style
