// The desktop's dark preference as the tray icon and the popup show it, and
// the tray icon's symbolic twin in the icon theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <map>

#include "desktop/AppearancePortal.h"
#include "support/FakePlatform.h"
#include "popup/Popup.h"
#include "popup/PopupPanel.h"
#include "popup/Style.h"
#include "support/Support.h"
#include "Wait.h"
#include "app/App.h"
#include "icons/Icon.h"

namespace zelko {
namespace {

TEST(DarkPreference, ColourSchemeValues) {
    using platform::AppearancePortal::darkFromColorScheme;
    EXPECT_EQ(darkFromColorScheme(1u), true);
    EXPECT_EQ(darkFromColorScheme(2u), false);
    for (std::optional<uint32_t> none : {std::optional<uint32_t>(0u), std::optional<uint32_t>(3u),
                                         std::optional<uint32_t>()})
        EXPECT_EQ(darkFromColorScheme(none), std::nullopt);
}

// The colour of the bubble: the commonest of the icon's opaque pixels (its
// ring and letter are in the contrasting colour).
QColor iconColour(const QSystemTrayIcon& item) {
    const QImage image = item.icon().pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y)];
    if (counts.empty()) return Qt::transparent;
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& one, const auto& other) {
                      return one.second < other.second;
                  })->first);
}

// WCAG's relative luminance and the contrast ratio of two colours.
double luminance(QColor colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(QColor one, QColor other) {
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

// The pixels of the icon that a person can make out on the panel: drawn over
// the panel's colour, those that differ from it by at least 3 to 1, WCAG's
// least contrast for a graphic; and the box they span.
struct Visible {
    int pixels = 0;
    QRect box;
};

Visible visibleOn(const QImage& icon, QColor panel) {
    QImage drawn(icon.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(panel);
    QPainter(&drawn).drawImage(0, 0, icon);
    Visible visible;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (contrast(drawn.pixelColor(x, y), panel) >= 3) {
                ++visible.pixels;
                visible.box |= QRect(x, y, 1, 1);
            }
    return visible;
}

Style::Scheme popupScheme(platform::Presenter& presenter) {
    auto popup = Popup::over(presenter, {100, 100, 300, 100});
    const Style::Scheme scheme = Style::scheme(popup->panel()->palette());
    popup->close();
    return scheme;
}

TEST(DarkPreference, TheTrayIconAndThePopupFollowIt) {
    test::ScratchHome home;
    platform::FakePlatform platform;
    platform.darkPreference = true;
    App app(platform, {"zelko"});
    app.start();
    ASSERT_TRUE(platform.darkPreferenceWatcher);
    ASSERT_NE(app.item(), nullptr);
    EXPECT_EQ(iconColour(*app.item()).lightness(), 255) << "the icon is not white on a dark desktop";
    EXPECT_EQ(popupScheme(platform), Style::Scheme::dark);

    platform.darkPreferenceWatcher(false);
    EXPECT_EQ(iconColour(*app.item()).lightness(), 0) << "the icon is not black on a light desktop";
    EXPECT_EQ(popupScheme(platform), Style::Scheme::light);
    platform.darkPreferenceWatcher(std::nullopt);
    EXPECT_EQ(popupScheme(platform), Style::scheme(QApplication::palette()));
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
    test::processUntil([&] { return app.keyring().pending() == 0; });
}

// The lightness of a window's background as it is drawn, a few pixels in
// from its top left corner.
int backgroundLightness(QWidget& window) {
    window.adjustSize();
    return window.grab().toImage().pixelColor(4, 4).lightness();
}

// Qt takes the desktop theme's palette, which on many desktops ignores the
// preference: every window the program shows follows the preference, and
// its change, through the application's palette.
TEST(DarkPreference, EveryWindowFollowsIt) {
    test::ScratchHome home;
    platform::FakePlatform platform;
    platform.darkPreference = true;
    const QPalette desktop = QApplication::palette();
    {
        App app(platform, {"zelko"});
        app.start();
        ASSERT_TRUE(platform.darkPreferenceWatcher);
        QWidget* welcome = Dialogs::welcome(false, platform::HotKey{}, false, [](Welcome::Button) {});
        Dialogs::ActionsWindow actions([](Menu::Action) {});
        struct Case {
            std::optional<bool> dark;
            bool drawnDark;
        };
        const Case cases[] = {{false, false}, {true, true}, {false, false}};
        for (const Case& row : cases) {
            SCOPED_TRACE(*row.dark ? "dark" : "light");
            platform.darkPreferenceWatcher(row.dark);
            EXPECT_EQ(backgroundLightness(*welcome) < 128, row.drawnDark) << "the welcome";
            EXPECT_EQ(backgroundLightness(actions) < 128, row.drawnDark) << "the actions window";
            ASSERT_TRUE(app.menu());
            EXPECT_EQ(app.menu()->palette().color(QPalette::Window).lightness() < 128, row.drawnDark) << "the menu";
        }
        // No preference: the desktop's own palette again.
        platform.darkPreferenceWatcher(std::nullopt);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
        welcome->close();
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        test::processUntil([&] { return app.keyring().pending() == 0; });
    }
    QApplication::setPalette(desktop);
}

// The desktop's palette stays where it already has the preferred appearance
// or none is stated; otherwise the program's own for that appearance.
TEST(DarkPreference, ThePaletteKeepsTheDesktopsWhereItAgrees) {
    const QPalette light = Style::palette(Style::Scheme::light);
    const QPalette dark = Style::palette(Style::Scheme::dark);
    struct Case {
        const QPalette& desktop;
        std::optional<bool> preference;
        const QPalette& expected;
    };
    const Case cases[] = {{light, std::nullopt, light}, {dark, std::nullopt, dark}, {light, false, light},
                          {dark, true, dark},           {light, true, dark},        {dark, false, light}};
    for (const Case& row : cases) {
        QPalette desktop = row.desktop;
        // A mark that tells the desktop's palette from the program's own.
        desktop.setColor(QPalette::Link, QColor(1, 2, 3));
        const QPalette chosen = Style::following(desktop, row.preference);
        const bool kept = chosen.color(QPalette::Link) == QColor(1, 2, 3);
        EXPECT_EQ(Style::scheme(chosen), Style::scheme(row.expected));
        EXPECT_EQ(kept, !row.preference || Style::scheme(row.desktop) == Style::scheme(row.expected));
    }
}

// The panels of the tray hosts draw the icon's pixels as they are, and their
// shade need not be the desktop's preference: whatever colour the preference
// gives the bubble, the icon must stand out on a dark panel and a light one,
// at the sizes panels use. Standing out: a good part of the icon's square
// (the ring traces the bubble, the letter fills it) differs from the panel by
// 3 to 1 or more, spread over the bubble's whole width and most of its height.
TEST(TrayIcon, StandsOutOnDarkAndLightPanelsWhateverItsColour) {
    const QColor panels[] = {QColor(0x30, 0x30, 0x30), QColor(0xf0, 0xf0, 0xf0)};
    const QColor bubbles[] = {Qt::white, Qt::black, QColor(0x23, 0x26, 0x29)};
    for (const QColor panel : panels)
        for (const QColor bubble : bubbles)
            for (const int side : {16, 22, 24, 32, 48}) {
                SCOPED_TRACE(panel.name().toStdString() + " panel, " + bubble.name().toStdString() + " bubble, " +
                             std::to_string(side) + " pixels");
                const QImage icon = Icon::trayIcon(bubble).pixmap(side, side).toImage();
                ASSERT_EQ(icon.size(), QSize(side, side));
                const Visible visible = visibleOn(icon, panel);
                EXPECT_GE(visible.pixels, side * side / 10) << "too few pixels stand out";
                EXPECT_GE(visible.box.width(), side * 7 / 10) << "the icon's outline does not show";
                EXPECT_GE(visible.box.height(), side * 6 / 10) << "the icon's outline does not show";
            }
}

// Trays that ask the icon theme by name get the symbolic icon, which is the
// drawn icon's own outline.
TEST(TrayIcon, IsNamedForTheThemesSymbolicIconOfTheSameShape) {
    EXPECT_EQ(Icon::trayIcon(Qt::black).name().toStdString(), Icon::symbolicName);
    EXPECT_EQ(test::readFile(ZELKO_SYMBOLIC_ICON), Icon::symbolicSvg().toStdString());

    const QImage drawn = Icon::menuBarIcon(10, Qt::black);
    const QPainterPath outline = Icon::shape();
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const bool inside = outline.contains(QPointF((x + 0.5) / 10, (y + 0.5) / 10));
            if (inside != (drawn.pixelColor(x, y).alpha() > 127)) ++differing;
        }
    // Only the antialiased edges may differ.
    EXPECT_LT(differing, drawn.width() * drawn.height() / 50) << differing << " pixels differ";
    EXPECT_FALSE(outline.contains(QPointF(9, 7.75))) << "no letter cut out of the outline";
}

// The application's icon in the theme is the same bubble and letter, in
// colour: the SVG as drawn, and each PNG at its folder's size with the
// bubble's colour in the body and white in the letter.
TEST(ApplicationIcon, TheThemesFilesAreTheBubbleInColour) {
    const std::string folder = ZELKO_ICONS;
    EXPECT_EQ(test::readFile(folder + "/scalable/apps/" ZELKO_APP_ID ".svg"), Icon::applicationSvg().toStdString());
    const QPainterPath outline = Icon::shape();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(side);
        const std::string size = std::to_string(side);
        const QImage image(QString::fromStdString(folder + "/" + size + "x" + size + "/apps/" ZELKO_APP_ID ".png"));
        ASSERT_EQ(image.size(), QSize(side, side));
        if (side < 64) continue;
        int body = 0, letter = 0, wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QPointF point((x + 0.5) * 18 / side, (y + 0.5) * 18 / side);
                const QColor colour = image.pixelColor(x, y);
                // Only pixels well inside a shape are compared: edges and
                // corners blend.
                const double margin = 0.4;
                const auto inside = [&](const QPainterPath& path) {
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy)
                            if (!path.contains(point + QPointF(dx * margin, dy * margin))) return false;
                    return true;
                };
                if (inside(outline)) {
                    ++body;
                    if (colour != QColor(Icon::applicationColour)) ++wrong;
                } else if (!outline.contains(point) && colour.alpha() == 255 && colour == Qt::white) {
                    ++letter;
                }
            }
        EXPECT_EQ(wrong, 0) << "pixels of the bubble not in its colour";
        EXPECT_GT(body, side * side / 3);
        EXPECT_GT(letter, side * side / 40) << "no white letter";
    }
}

}  // namespace
}  // namespace zelko

