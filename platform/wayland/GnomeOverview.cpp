/*
 * Asks GNOME Shell over the session bus whether its overview is open, closes it if so, and calls
 * back once it is gone. leave turns the property off, then a timer reads it again until it is
 * false or the time is up, and a last delay covers the animation. The timers need a running event
 * loop in the calling thread.
 */
#include "wayland/GnomeOverview.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>

#include <memory>

namespace zelko::platform::GnomeOverview {

namespace {
const QString service = "org.gnome.Shell";
const QString path = "/org/gnome/Shell";
const QString properties = "org.freedesktop.DBus.Properties";
constexpr int answerMilliseconds = 1000;
// The overview reports itself closed when its animation starts; the picture
// must wait until the windows are back in place.
constexpr int animationMilliseconds = 350;
constexpr int pollMilliseconds = 50;
constexpr int giveUpMilliseconds = 2000;

bool overviewActive() {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, properties, "Get");
    get << service << QString("OverviewActive");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, answerMilliseconds);
    // An error reply or a timeout counts as not open, so leave goes straight on.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

void close() {
    QDBusMessage set = QDBusMessage::createMethodCall(service, path, properties, "Set");
    set << service << QString("OverviewActive") << QVariant::fromValue(QDBusVariant(false));
    QDBusConnection::sessionBus().call(set, QDBus::Block, answerMilliseconds);
}
}  // namespace

void leave(std::function<void()> then) {
    if (!overviewActive()) return then();
    close();
    auto waited = std::make_shared<int>(0);
    auto* poll = new QTimer();
    poll->setInterval(pollMilliseconds);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, then] {
        *waited += pollMilliseconds;
        // waited counts ticks, not the time spent in the blocking reads: at 50 ms a tick the 40th
        // reaches 2000 and ends the wait, even with the overview still open.
        if (overviewActive() && *waited < giveUpMilliseconds) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(animationMilliseconds, then);
    });
    poll->start();
}

}  // namespace zelko::platform::GnomeOverview
