// The desktop's dark preference as the tray icon and the popup show it, and
// the tray icon's symbolic twin in the icon theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>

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

// The colour of the icon's most opaque pixel.
QColor iconColour(const QSystemTrayIcon& item) {
    const QImage image = item.icon().pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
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

