#include "wayland/ScreenshotPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QUrl>
#include <QDir>
#include <QStandardPaths>

#include <memory>

#include "wayland/CurrentDesktop.h"
#include "desktop/PortalRequest.h"
#include "wayland/ScreenshotPermission.h"

namespace zelko::platform::ScreenshotPortal {

namespace {
constexpr int answerMilliseconds = 10000;
// GNOME's portal gives its dialog 25 seconds (the bus's own time limit for
// the call that shows it): a little more, so that its answer comes first.
constexpr int dialogMilliseconds = 30000;

// On wlroots desktops, xdg-desktop-portal-wlr sometimes stalls for half a
// minute when the frontend starts it on the first screenshot; started
// beforehand it answers at once. Other desktops have their own backend.
void startBackends(std::function<void()> then) {
    static bool started = false;
    if (started || !CurrentDesktop::wlroots()) return then();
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

using Reason = FreezeFailure::Reason;

// Why the portal gave up when nobody was asked: KDE's portal saves its
// picture in the Pictures folder and gives up when that folder is missing.
FreezeFailure givenUp() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (CurrentDesktop::kde() && !pictures.isEmpty() && !QDir(pictures).exists())
        return {Reason::noPicturesFolder, pictures.toStdString()};
    return {Reason::portalGaveUp, ""};
}

// A picture that comes after Zelko stopped waiting is nobody's: it goes.
void removeLate(const PortalRequest::Outcome& outcome) {
    const QUrl url(outcome.results.value("uri").toString());
    if (url.isLocalFile()) QFile::remove(url.toLocalFile());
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

std::function<void()> take(bool mayAsk,
                           std::function<void(std::optional<QImage>, const FreezeFailure& failure,
                                              const std::string& detail)> done) {
    QVariantMap options{{"interactive", false}, {"modal", false}};
    auto finished = [done, mayAsk](const PortalRequest::Outcome& outcome) {
        using Kind = PortalRequest::Outcome::Kind;
        if (outcome.kind == Kind::withdrawn) return done(std::nullopt, {}, "withdrawn");
        if (outcome.kind == Kind::timedOut)
            return done(std::nullopt, {mayAsk ? Reason::unansweredOnGnome : Reason::portalSilent, ""},
                        "no answer in time");
        if (outcome.kind == Kind::error) {
            const std::string detail = (outcome.errorName + ": " + outcome.errorMessage).toStdString();
            if (PortalRequest::meansAbsent(outcome.errorName))
                return done(std::nullopt, {Reason::portalAbsent, ""}, detail);
            return done(std::nullopt, {Reason::refused, ""}, detail);
        }
        const std::string detail = "response " + std::to_string(outcome.response);
        // 1 is the user's cancel, as Escape in the desktop's dialog; where
        // nobody could have been asked the portal gave up for a reason of its
        // own.
        if (outcome.response == 1) {
            if (mayAsk) return done(std::nullopt, {}, "cancelled in the desktop's dialog");
            return done(std::nullopt, givenUp(), detail);
        }
        if (outcome.response != 0) {
            // The user's "Deny" just now, or one GNOME kept from before.
            if (CurrentDesktop::gnome() && ScreenshotPermission::stored() == false)
                return done(std::nullopt, {Reason::deniedOnGnome, ""}, detail);
            return done(std::nullopt, {Reason::refused, ""}, detail);
        }
        const QString uri = outcome.results.value("uri").toString();
        std::optional<QImage> image = readAndRemove(uri);
        if (!image) return done(std::nullopt, {Reason::unreadablePicture, ""}, "unreadable file " + uri.toStdString());
        done(std::move(image), {}, "");
    };
    // Withdrawn before the request went out (a backend was starting), it is
    // never made.
    auto handle = std::make_shared<PortalRequest::Handle>();
    auto withdrawn = std::make_shared<bool>(false);
    startBackends([=] {
        if (*withdrawn) {
            PortalRequest::Outcome outcome;
            outcome.kind = PortalRequest::Outcome::Kind::withdrawn;
            return finished(outcome);
        }
        *handle = PortalRequest::call("org.freedesktop.portal.Screenshot", "Screenshot", {QString()}, options,
                                      mayAsk ? dialogMilliseconds : answerMilliseconds, finished, removeLate);
    });
    // GNOME 43 keeps its dialog up whatever Zelko does, and a Request
    // closed meanwhile may take the picture it then writes without telling
    // where: there the Request is left to answer, and its late picture
    // removed.
    const bool close = !(mayAsk && CurrentDesktop::gnome());
    return [handle, withdrawn, close] {
        *withdrawn = true;
        handle->withdraw(close);
    };
}

}  // namespace zelko::platform::ScreenshotPortal
