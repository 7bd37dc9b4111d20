// The desktop's dark preference: read from a stand-in Settings portal on the
// test session's bus, then shown by the tray icon and the popup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QSystemTrayIcon>

#include "AppearancePortal.h"
#include "FakePlatform.h"
#include "Popup/Popup.h"
#include "Popup/PopupPanel.h"
#include "Popup/Style.h"
#include "Support.h"
#include "Wait.h"
#include "main/App.h"
#include "main/Icon.h"

namespace zelko {
namespace {

// org.freedesktop.portal.Settings as the portal serves it, holding one
// color-scheme value. Read answers a variant inside a variant, as the portals
// of Debian 12 do.
class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;

    void change(const QString& group, const QString& key, uint value) {
        if (group == "org.freedesktop.appearance" && key == "color-scheme") colorScheme = value;
        emit SettingChanged(group, key, QDBusVariant(value));
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QString());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// The stand-in on a connection of its own, as a separate service would be,
// for the life of the object.
class PortalOnTheBus {
public:
    SettingsPortal portal;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "settings-portal");

    bool serve() {
        return bus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus.registerService("org.freedesktop.portal.Desktop");
    }
    ~PortalOnTheBus() {
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus("settings-portal");
    }
};

TEST(DarkPreference, FollowsTheSettingsPortalAndItsChanges) {
    PortalOnTheBus stand;
    SettingsPortal& portal = stand.portal;
    portal.colorScheme = 1;
    ASSERT_TRUE(stand.serve());

    QObject owner;
    std::vector<std::optional<bool>> seen;
    platform::AppearancePortal::watch(&owner, [&](std::optional<bool> dark) { seen.push_back(dark); });
    ASSERT_TRUE(test::processUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], true);

    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(test::processUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], false);
    portal.change("org.freedesktop.appearance", "accent-color", 1);
    portal.change("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(test::processUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2], std::nullopt) << "another setting's change was taken for the colour scheme";
}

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

Style::Scheme popupScheme() {
    auto popup = Popup::over({100, 100, 300, 100});
    const Style::Scheme scheme = Style::scheme(popup->panel()->palette());
    popup->close();
    return scheme;
}

TEST(DarkPreference, TheTrayIconAndThePopupFollowIt) {
    test::ScratchHome home;
    platform::FakePlatform platform;
    platform.darkPreference = true;
    App app(platform, {"zelko"});
    app.didFinishLaunching();
    ASSERT_TRUE(platform.darkPreferenceWatcher);
    EXPECT_EQ(iconColour(*app.item()).lightness(), 255) << "the icon is not white on a dark desktop";
    EXPECT_EQ(popupScheme(), Style::Scheme::dark);

    platform.darkPreferenceWatcher(false);
    EXPECT_EQ(iconColour(*app.item()).lightness(), 0) << "the icon is not black on a light desktop";
    EXPECT_EQ(popupScheme(), Style::Scheme::light);
    platform.darkPreferenceWatcher(std::nullopt);
    EXPECT_EQ(popupScheme(), Style::scheme(QApplication::palette()));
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

}  // namespace
}  // namespace zelko

#include "AppearanceTest.moc"
