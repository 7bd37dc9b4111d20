#include "desktop/AppearancePortal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zelko::platform::AppearancePortal {

namespace {
const QString service = "org.freedesktop.portal.Desktop";
const QString path = "/org/freedesktop/portal/desktop";
const QString interface = "org.freedesktop.portal.Settings";
const QString group = "org.freedesktop.appearance";
const QString key = "color-scheme";
constexpr int answerMilliseconds = 5000;

// Read answers a variant inside a variant on older portals and a plain one on
// newer ones; unwrap whatever nesting arrives.
std::optional<uint32_t> number(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool converted = false;
    const uint32_t result = value.toUInt(&converted);
    if (!converted) return std::nullopt;
    return result;
}

// Receives the portal's SettingChanged signal, which QtDBus delivers only to
// a slot of a QObject.
class Listener : public QObject {
    Q_OBJECT
public:
    Listener(QObject* owner, std::function<void(std::optional<bool>)> onChange)
        : QObject(owner), onChange_(std::move(onChange)) {}

public slots:
    // Takes the whole message: a slot with the signal's own types is refused
    // by QtDBus 6.4 for the variant argument.
    void settingChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].toString() != group || arguments[1].toString() != key) return;
        onChange_(darkFromColorScheme(number(arguments[2])));
    }

private:
    std::function<void(std::optional<bool>)> onChange_;
};
}  // namespace

std::optional<bool> darkFromColorScheme(std::optional<uint32_t> value) {
    if (value == 1u) return true;
    if (value == 2u) return false;
    return std::nullopt;
}

void watch(QObject* owner, std::function<void(std::optional<bool> dark)> onChange) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        onChange(std::nullopt);
        return;
    }
    auto* listener = new Listener(owner, onChange);
    if (!bus.connect(service, path, interface, "SettingChanged", listener, SLOT(settingChanged(QDBusMessage))))
        qWarning("zelko: cannot follow the desktop's dark preference: %s", qPrintable(bus.lastError().message()));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, "Read");
    read << group << key;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(read, answerMilliseconds), listener);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, listener, [onChange](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return onChange(std::nullopt);
        onChange(darkFromColorScheme(number(reply.arguments().first())));
    });
}

}  // namespace zelko::platform::AppearancePortal

#include "AppearancePortal.moc"
