#include "wayland/ScreenshotPermission.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QStringList>

namespace zelko::platform::ScreenshotPermission {

namespace {
const QString service = "org.freedesktop.impl.portal.PermissionStore";
const QString path = "/org/freedesktop/impl/portal/PermissionStore";
const QString table = "screenshot";
const QString id = "screenshot";
// Programs outside a sandbox share the empty application id.
const QString hostApplication = "";
// Asked on the main thread before a snap: the store answers in milliseconds
// or not at all.
constexpr int answerMilliseconds = 2000;

QDBusMessage storeCall(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
}
}  // namespace

std::optional<bool> stored() {
    QDBusMessage lookup = storeCall("Lookup");
    lookup << table << id;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lookup, QDBus::Block, answerMilliseconds);
    // No such table or id means nothing was ever stored.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first());
    const auto found = permissions.find(hostApplication);
    if (found == permissions.end() || found->isEmpty()) return std::nullopt;
    if (found->contains("yes")) return true;
    if (found->contains("no")) return false;
    return std::nullopt;
}

void forget() {
    QDBusMessage remove = storeCall("DeletePermission");
    remove << table << id << hostApplication;
    QDBusConnection::sessionBus().call(remove, QDBus::Block, answerMilliseconds);
}

}  // namespace zelko::platform::ScreenshotPermission
