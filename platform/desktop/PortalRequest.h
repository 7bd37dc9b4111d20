#pragma once
// One call of an xdg-desktop-portal method that answers later through a
// Request object's Response signal (Screenshot, GlobalShortcuts). The
// Response is subscribed to before the call goes out, under a handle token of
// its own, since a backend may answer before the call returns. A request can
// be withdrawn, which closes whatever the desktop shows for it; an answer
// that comes after the time-out or the withdrawal goes to a handler of its
// own, so that the caller can clean up after it. It does not know what any
// portal means by its results.
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace zelko::platform::PortalRequest {

inline const QString service = "org.freedesktop.portal.Desktop";
inline const QString path = "/org/freedesktop/portal/desktop";

// How a request ended: answered (response 0 success, 1 cancelled by the user,
// 2 ended otherwise, with the portal's results), refused by the bus (the
// D-Bus error's name and message), no answer in time, or withdrawn by us.
struct Outcome {
    enum class Kind { answered, error, timedOut, withdrawn };
    Kind kind = Kind::timedOut;
    unsigned response = 2;
    QVariantMap results;
    QString errorName;
    QString errorMessage;
};

// A request under way, to withdraw it; nothing once it has ended.
class Handle {
public:
    Handle() = default;
    explicit Handle(QObject* pending) : pending_(pending) {}
    // Closes the portal's Request, which takes down any dialog shown for it;
    // done then runs with Kind::withdrawn. Nothing once the request ended.
    // Without close, the caller only stops waiting: the Request stays, and
    // its answer, when it comes, goes to the late handler.
    void withdraw(bool close = true);

private:
    QPointer<QObject> pending_;
};

// The Request object path the portal uses for a handle token of this
// connection: the unique name without ':' and with '.' as '_'.
QString requestPath(const QString& uniqueName, const QString& token);

// Calls interface.method with the arguments, then the options with a fresh
// handle_token added; done runs once on the main thread. With a time-out of
// 0 the request waits for as long as it takes. late, when given, runs on the
// main thread with an answer that arrives after done has run (after a
// time-out or a withdrawal), for up to ten minutes.
Handle call(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
            int timeoutMilliseconds, std::function<void(const Outcome&)> done,
            std::function<void(const Outcome&)> late = {});

// Whether a D-Bus error means there is no portal to talk to.
bool meansAbsent(const QString& errorName);

}  // namespace zelko::platform::PortalRequest
