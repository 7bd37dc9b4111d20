/*
 * Carries one portal request from the method call to its end. call() creates a Pending, which
 * listens for the Response, sends the message and hands out a Handle that refers to the Pending
 * weakly. A Response, an error reply, the time-out and a withdrawal all meet in Pending::finish(),
 * which runs done once; the Pending then deletes itself, at once or after lingering for a late
 * answer.
 */
#include "desktop/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <atomic>

namespace zelko::platform::PortalRequest {

namespace {
const QString requestInterface = "org.freedesktop.portal.Request";

QString freshToken() {
    // The process number and a counter make each token distinct within the connection, such as
    // zelko4242_1 and then zelko4242_2.
    static std::atomic<unsigned> count{0};
    return QString("zelko%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

// Waits for one Response, which QtDBus delivers only to a slot of a QObject,
// and for a late one after the caller stopped waiting.
class Pending : public QObject {
    Q_OBJECT
public:
    Pending(int timeoutMilliseconds, std::function<void(const Outcome&)> done, std::function<void(const Outcome&)> late)
        : done_(std::move(done)), late_(std::move(late)) {
        // A default Outcome is already of kind timedOut. The timer is bound to this object, so it
        // lapses if the request is gone by then.
        if (timeoutMilliseconds > 0) QTimer::singleShot(timeoutMilliseconds, this, [this] { finish(Outcome{}); });
    }

    // Follows one path at a time: a new path replaces the old subscription, and the present one is
    // left as it is.
    bool listen(const QString& objectPath) {
        if (objectPath == path_) return true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!path_.isEmpty())
            bus.disconnect(service, path_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
        path_ = objectPath;
        return bus.connect(service, path_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    }

    // The first caller wins. done_ is emptied before anything else runs, so a time-out after an
    // answer, or a withdrawal from within done, returns at the top.
    void finish(const Outcome& outcome) {
        if (!done_) return;
        auto done = std::move(done_);
        done_ = nullptr;
        if (late_ && outcome.kind != Outcome::Kind::answered && outcome.kind != Outcome::Kind::error) {
            // Still listening, for an answer the desktop gives anyway.
            QTimer::singleShot(lingerMilliseconds, this, [this] { end(); });
        } else {
            end();
        }
        done(outcome);
    }

    // Handle calls this by name, which is why it is invokable. Close is sent without waiting for a
    // reply, and done runs whether or not the portal obeys.
    Q_INVOKABLE void withdraw(bool close) {
        if (!done_) return;
        if (close && !path_.isEmpty())
            QDBusConnection::sessionBus().asyncCall(
                QDBusMessage::createMethodCall(service, path_, requestInterface, "Close"));
        Outcome outcome;
        outcome.kind = Outcome::Kind::withdrawn;
        finish(outcome);
    }

public slots:
    // The whole message: QtDBus 6.4 refuses slots with the signal's variant
    // map for some argument types.
    void response(const QDBusMessage& message) {
        // A Response without arguments keeps the default code 2 and empty results. Once done has
        // run, the answer goes to late, which is emptied first and so also runs at most once.
        const QList<QVariant> arguments = message.arguments();
        Outcome outcome;
        outcome.kind = Outcome::Kind::answered;
        if (!arguments.isEmpty()) outcome.response = arguments[0].toUInt();
        if (arguments.size() > 1) outcome.results = qdbus_cast<QVariantMap>(arguments[1]);
        if (done_) return finish(outcome);
        auto late = std::move(late_);
        late_ = nullptr;
        end();
        if (late) late(outcome);
    }

private:
    static constexpr int lingerMilliseconds = 10 * 60 * 1000;

    // Deletion waits for the event loop, so the object is still valid while done or late runs. It
    // takes the timers and the call's watcher along and turns every Handle to it null.
    void end() {
        QDBusConnection::sessionBus().disconnect(service, path_, requestInterface, "Response", this,
                                                 SLOT(response(QDBusMessage)));
        deleteLater();
    }

    std::function<void(const Outcome&)> done_;
    std::function<void(const Outcome&)> late_;
    QString path_;
};
}  // namespace

// For example ":1.42" with token "zelko4242_1" ends in "/request/1_42/zelko4242_1".
QString requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(':')) sender.remove(0, 1);
    sender.replace('.', '_');
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Besides a missing service or bus, this covers a portal that runs but lacks the interface or
// method asked for.
bool meansAbsent(const QString& errorName) {
    return errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           errorName == "org.freedesktop.DBus.Error.UnknownInterface" ||
           errorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
           errorName == "org.freedesktop.DBus.Error.UnknownObject" ||
           errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           errorName == "org.freedesktop.DBus.Error.Spawn.ChildExited" ||
           errorName == "org.freedesktop.DBus.Error.Disconnected";
}

void Handle::withdraw(bool close) {
    // On the thread the request lives in this is a direct call, so done has run by the time
    // withdraw() returns.
    if (pending_) QMetaObject::invokeMethod(pending_, "withdraw", Q_ARG(bool, close));
}

Handle call(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
            int timeoutMilliseconds, std::function<void(const Outcome&)> done, std::function<void(const Outcome&)> late) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* pending = new Pending(timeoutMilliseconds, std::move(done), std::move(late));
    const Handle handle(pending);
    // Here done runs before call() returns, so the caller does not have the Handle yet when it
    // hears of the error.
    if (!bus.isConnected()) {
        Outcome outcome;
        outcome.kind = Outcome::Kind::error;
        outcome.errorName = "org.freedesktop.DBus.Error.Disconnected";
        outcome.errorMessage = "No session bus";
        pending->finish(outcome);
        return handle;
    }
    const QString token = freshToken();
    pending->listen(requestPath(bus.baseService(), token));
    options.insert("handle_token", token);
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    // The call itself answers at once with the Request's path; only the
    // Response may wait on the user.
    const int callMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 25000;
    QVariantList all = arguments;
    all << options;
    message.setArguments(all);
    // The watcher is a child of pending, so a reply that comes after the request has been deleted
    // reaches nobody.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, callMilliseconds), pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, pending, [pending](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            Outcome outcome;
            outcome.kind = Outcome::Kind::error;
            outcome.errorName = reply.errorName();
            outcome.errorMessage = reply.errorMessage();
            return pending->finish(outcome);
        }
        // Portals older than the handle token answer on a path of their own.
        if (!reply.arguments().isEmpty())
            pending->listen(qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path());
    });
    return handle;
}

}  // namespace zelko::platform::PortalRequest

#include "PortalRequest.moc"
