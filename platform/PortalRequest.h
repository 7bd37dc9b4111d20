#pragma once
// One call of an xdg-desktop-portal method that answers later through a
// Request object's Response signal (Screenshot, GlobalShortcuts). The
// Response is subscribed to before the call goes out, under a handle token of
// its own, since a backend may answer before the call returns; an answer
// after the time-out is ignored. It does not know what any portal means by
// its results.
#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace zelko::platform::PortalRequest {

inline const QString service = "org.freedesktop.portal.Desktop";
inline const QString path = "/org/freedesktop/portal/desktop";

// How a request ended: answered (response 0 success, 1 cancelled by the user,
// 2 ended otherwise, with the portal's results), refused by the bus (the
// D-Bus error's name and message), or no answer in time.
struct Outcome {
    enum class Kind { answered, error, timedOut };
    Kind kind = Kind::timedOut;
    unsigned response = 2;
    QVariantMap results;
    QString errorName;
    QString errorMessage;
};

// The Request object path the portal uses for a handle token of this
// connection: the unique name without ':' and with '.' as '_'.
QString requestPath(const QString& uniqueName, const QString& token);

// Calls interface.method with the arguments, then the options with a fresh
// handle_token added; done runs once on the main thread.
void call(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
          int timeoutMilliseconds, std::function<void(const Outcome&)> done);

// Whether a D-Bus error means there is no portal to talk to.
bool meansAbsent(const QString& errorName);

}  // namespace zelko::platform::PortalRequest
