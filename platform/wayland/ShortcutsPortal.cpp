#include "wayland/ShortcutsPortal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <optional>

#include "desktop/PortalRequest.h"
#include "platform/SnapHotKey.h"

namespace {
// One shortcut as the portal describes it: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
}  // namespace

namespace zelko::platform::ShortcutsPortal {

namespace {
const QString interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int sessionMilliseconds = 10000;
// Some desktops ask the user to confirm the keys before they answer.
constexpr int bindMilliseconds = 60000;

// Receives Activated, which QtDBus delivers only to a slot of a QObject.
class Listener : public QObject {
    Q_OBJECT
public:
    Listener(QString session, std::function<void()> onPress)
        : QObject(QCoreApplication::instance()), session_(std::move(session)), onPress_(std::move(onPress)) {}

public slots:
    void activated(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2) return;
        if (qvariant_cast<QDBusObjectPath>(arguments[0]).path() != session_) return;
        if (arguments[1].toString() == shortcutId) onPress_();
    }

private:
    QString session_;
    std::function<void()> onPress_;
};

QString sessionHandle(const QVariant& value) {
    // Older frontends send the handle as a string, newer as an object path.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return qvariant_cast<QDBusObjectPath>(value).path();
    return value.toString();
}

// The keys of our shortcut when the desktop's answer lists it bound.
std::optional<std::string> boundKeys(const QVariantMap& results) {
    const QVariant list = results.value("shortcuts");
    if (!list.canConvert<QDBusArgument>()) return std::nullopt;
    const QList<PortalShortcut> shortcuts = qdbus_cast<QList<PortalShortcut>>(list.value<QDBusArgument>());
    for (const PortalShortcut& shortcut : shortcuts)
        if (shortcut.id == shortcutId)
            return KeyNames::forLinux(shortcut.properties.value("trigger_description").toString().toStdString());
    return std::nullopt;
}

QList<PortalShortcut> ourShortcuts() {
    return {{shortcutId,
             {{"description", QString(snapHotKey.portalDescription)},
              {"preferred_trigger", QString(snapHotKey.portalTrigger)}}}};
}

// Listens for presses of the session's shortcut for the rest of the process.
void listen(const QString& session, std::function<void()> onPress) {
    auto* listener = new Listener(session, std::move(onPress));
    QDBusConnection::sessionBus().connect(PortalRequest::service, PortalRequest::path, interface, "Activated",
                                          listener, SLOT(activated(QDBusMessage)));
}

void bindShortcut(const QString& session, std::function<void()> onPress, std::function<void(HotKey)> whenKnown) {
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(ourShortcuts()),
                                 QString()};
    PortalRequest::call(interface, "BindShortcuts", arguments, {}, bindMilliseconds,
                        [session, onPress, whenKnown](const PortalRequest::Outcome& outcome) {
                            const std::optional<std::string> keys =
                                outcome.kind == PortalRequest::Outcome::Kind::answered && outcome.response == 0
                                    ? boundKeys(outcome.results)
                                    : std::nullopt;
                            if (!keys) return whenKnown({HotKey::Way::unavailable, ""});
                            listen(session, onPress);
                            whenKnown({HotKey::Way::shortcut, *keys});
                        });
}
}  // namespace

void bind(std::function<void()> onPress, std::function<void(HotKey)> whenKnown) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // One name at every start, so that keys the user picks in the desktop's
    // settings stay with Zelko. The shortcut goes with the session too:
    // Plasma 5.27 binds what it finds there and nothing from BindShortcuts.
    const QVariantMap options{{"session_handle_token", QString(sessionToken)},
                              {"shortcuts", QVariant::fromValue(ourShortcuts())}};
    PortalRequest::call(interface, "CreateSession", {}, options, sessionMilliseconds,
                        [onPress, whenKnown](const PortalRequest::Outcome& outcome) {
                            const QString session = sessionHandle(outcome.results.value("session_handle"));
                            if (outcome.kind != PortalRequest::Outcome::Kind::answered || outcome.response != 0 ||
                                session.isEmpty())
                                return whenKnown({HotKey::Way::unavailable, ""});
                            // Bound with the session already: asking again
                            // would only open the desktop's settings.
                            if (const std::optional<std::string> keys = boundKeys(outcome.results)) {
                                listen(session, onPress);
                                return whenKnown({HotKey::Way::shortcut, *keys});
                            }
                            bindShortcut(session, onPress, whenKnown);
                        });
}

}  // namespace zelko::platform::ShortcutsPortal

#include "ShortcutsPortal.moc"
