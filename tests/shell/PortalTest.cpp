// The Settings portal's colour scheme, read from a stand-in for the portal on
// a bus of its own that starts no real service (tests/desktop/bare-bus.conf),
// so that the stand-in owns the portal's name even where the portal is
// installed.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>

#include "desktop/AppearancePortal.h"
#include "Wait.h"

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

}  // namespace
}  // namespace zelko

#include "PortalTest.moc"
