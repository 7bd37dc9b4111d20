/*
 * Asks KWin over D-Bus for the whole workspace and receives the pixels through a pipe. take hands
 * KWin the writing end and returns; when the reply arrives, its stride and height say how many
 * bytes readPicture must collect, and imageOf checks the description against those bytes before
 * making an image. The reply handler owns the reading end and closes it on each of its paths. A
 * failure reaches done as no image and a short reason.
 */
#include "wayland/KWinScreenshot.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zelko::platform::KWinScreenshot {

namespace {
const QString service = "org.kde.KWin";
const QString path = "/org/kde/KWin/ScreenShot2";
const QString interface = "org.kde.KWin.ScreenShot2";
constexpr int answerMilliseconds = 5000;

// Reads the picture's bytes from the pipe. KWin writes them from a thread of
// its own after it has answered, so they may still be coming; the end of the
// pipe may never show while our own call still holds a copy of it.
std::optional<QByteArray> readPicture(int descriptor, qsizetype size, std::chrono::milliseconds limit) {
    // Succeeds once at least size bytes are in, without waiting for the pipe to end. The last read
    // may bring more than size, which imageOf accepts.
    QByteArray bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[1 << 16];
    while (bytes.size() < size) {
        // Worked out anew on each round, so limit covers the whole picture and a slow trickle of
        // bytes cannot extend it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        // Zero means every writing end is closed before size bytes came: the picture is cut short.
        if (count == 0) return std::nullopt;
        bytes.append(buffer, count);
    }
    return bytes;
}
}  // namespace

std::optional<QImage> imageOf(const QByteArray& bytes, const QVariantMap& results) {
    const int width = results.value("width").toInt();
    const int height = results.value("height").toInt();
    const qsizetype stride = results.value("stride").toLongLong();
    const int format = results.value("format").toInt();
    // The stride must hold four bytes a pixel: a width of 1920 needs at least 7680, and 1080 such
    // rows need 8294400 bytes. These checks come before QImage is given the raw pointer, since it
    // cannot tell how long the buffer is.
    if (width <= 0 || height <= 0 || stride < qsizetype(width) * 4 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats || bytes.size() < stride * height)
        return std::nullopt;
    const QImage view(reinterpret_cast<const uchar*>(bytes.constData()), width, height, stride,
                      static_cast<QImage::Format>(format));
    // A copy that owns its pixels; the bytes go with the call.
    return view.convertToFormat(QImage::Format_RGB32);
}

void take(std::function<void(std::optional<QImage>, const std::string& detail)> done) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return done(std::nullopt, "no pipe for KWin's picture");
    QDBusMessage capture = QDBusMessage::createMethodCall(service, path, interface, "CaptureWorkspace");
    const QVariantMap options{{"include-cursor", false}, {"native-resolution", true}};
    {
        // The message holds its own copy of the writing end.
        const QDBusUnixFileDescriptor writing(ends[1]);
        capture << options << QVariant::fromValue(writing);
    }
    ::close(ends[1]);
    const int reading = ends[0];
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(capture, answerMilliseconds));
    // Lets go of this function's hold on the message, which carries a copy of the writing end.
    capture = QDBusMessage();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [reading, done](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ::close(reading);
            return done(std::nullopt, (reply.errorName() + ": " + reply.errorMessage()).toStdString());
        }
        const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().first());
        // The reply describes the picture but does not carry it. A missing stride or height reads
        // as 0, so the size is 0 and nothing is read.
        const qsizetype size = results.value("stride").toLongLong() * results.value("height").toLongLong();
        if (size <= 0) {
            ::close(reading);
            return done(std::nullopt, "KWin described no picture");
        }
        // This blocks the thread that runs the handler, for up to five seconds on top of the wait
        // for the reply.
        const std::optional<QByteArray> bytes =
            readPicture(reading, size, std::chrono::milliseconds(answerMilliseconds));
        ::close(reading);
        if (!bytes) return done(std::nullopt, "KWin's picture did not arrive");
        std::optional<QImage> image = imageOf(*bytes, results);
        if (!image) return done(std::nullopt, "KWin's picture did not match its description");
        done(std::move(image), "");
    });
}

}  // namespace zelko::platform::KWinScreenshot
