#include "ScreenshotPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QUrl>

#include <cstdlib>

#include "PortalRequest.h"

namespace zelko::platform::ScreenshotPortal {

namespace {
constexpr int answerMilliseconds = 10000;

// On wlroots desktops, xdg-desktop-portal-wlr sometimes stalls for half a
// minute when the frontend starts it on the first screenshot; started
// beforehand it answers at once. Other desktops have their own backend.
bool wlrootsDesktop() {
    const QString desktop = QString::fromUtf8(std::getenv("XDG_CURRENT_DESKTOP")).toLower();
    for (const char* name : {"sway", "wlroots", "hyprland", "river", "wayfire", "labwc"})
        if (desktop.contains(name)) return true;
    return false;
}

void startBackends(std::function<void()> then) {
    static bool started = false;
    if (started || !wlrootsDesktop()) return then();
    started = true;
    QDBusMessage start = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "StartServiceByName");
    start << QString("org.freedesktop.impl.portal.desktop.wlr") << 0u;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(start, answerMilliseconds));
    // Whether it started or not, the screenshot is asked for next: the
    // frontend reports what is really missing.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [then](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        then();
    });
}
}  // namespace

std::optional<QImage> readAndRemove(const QString& uri) {
    const QUrl url(uri);
    if (!url.isLocalFile()) return std::nullopt;
    const QString file = url.toLocalFile();
    QImage image(file);
    QFile::remove(file);
    if (image.isNull()) return std::nullopt;
    return image;
}

void take(std::function<void(std::optional<QImage>, const std::string& failure, const std::string& detail)> done) {
    startBackends([done] {
        QVariantMap options{{"interactive", false}, {"modal", false}};
        PortalRequest::call(
            "org.freedesktop.portal.Screenshot", "Screenshot", {QString()}, options, answerMilliseconds,
            [done](const PortalRequest::Outcome& outcome) {
                using Kind = PortalRequest::Outcome::Kind;
                if (outcome.kind == Kind::timedOut) return done(std::nullopt, silentMessage, "no answer in time");
                if (outcome.kind == Kind::error) {
                    const std::string detail = (outcome.errorName + ": " + outcome.errorMessage).toStdString();
                    if (PortalRequest::meansAbsent(outcome.errorName)) return done(std::nullopt, absentMessage, detail);
                    return done(std::nullopt, refusedMessage, detail);
                }
                if (outcome.response != 0)
                    return done(std::nullopt, refusedMessage,
                                "refused (response " + std::to_string(outcome.response) + ")");
                const QString uri = outcome.results.value("uri").toString();
                std::optional<QImage> image = readAndRemove(uri);
                if (!image) return done(std::nullopt, unreadableMessage, "unreadable file " + uri.toStdString());
                done(std::move(image), "", "");
            });
    });
}

}  // namespace zelko::platform::ScreenshotPortal
