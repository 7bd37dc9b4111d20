#include "app/Reopen.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "base/Descriptor.h"
#include "base/Directories.h"
#include "base/PrivateFile.h"
#include "base/Names.h"

namespace zelko::Reopen {

namespace {
const char* line(Request request) { return request == Request::snap ? "snap\n" : "reopen\n"; }

// On Wayland only a window that shows an activation token gets the keyboard.
// A launcher hands this start one in its environment; the agent's window
// is the one to show it, so it goes along on a second line, which agents
// that know nothing of it ignore.
QByteArray message(Request request) {
    QByteArray text = line(request);
    const QByteArray token = qgetenv(Names::Environment::activationToken);
    if (!token.isEmpty() && !token.contains('\n')) text += token + "\n";
    return text;
}

// Qt's Wayland client shows the token from the environment at the next
// request for the keyboard, and then removes it.
void keepActivationToken(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || lines[1].isEmpty() || QGuiApplication::platformName() != "wayland") return;
    qputenv(Names::Environment::activationToken, lines[1]);
}

// How long a second start waits for each step of the hand-over.
constexpr int waitMilliseconds = 1000;
// How long a start waits for another that holds the lock to listen: the
// agent listens within a moment of taking it, even on a loaded machine.
constexpr auto startingAgentWait = std::chrono::seconds(15);
constexpr auto retryPause = std::chrono::milliseconds(100);

// The socket's address; nothing when the path is too long for one.
std::optional<sockaddr_un> address(const QString& path) {
    const QByteArray bytes = path.toLocal8Bit();
    sockaddr_un result{};
    result.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof result.sun_path) return std::nullopt;
    std::memcpy(result.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return result;
}

// A stream socket that closes on exec, so that no child of the agent keeps
// the agent's socket open; -1 when none could be made.
int streamSocket(int flags = 0) { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0); }

// The request a connection sent, once its first line is complete; nothing
// while it is incomplete or for any other text.
std::optional<Request> requestIn(const QByteArray& text) {
    if (text.startsWith(line(Request::reopen))) return Request::reopen;
    if (text.startsWith(line(Request::snap))) return Request::snap;
    return std::nullopt;
}

// One connection to the agent's socket: reads the request, answers "ok" once
// it is taken, and closes. The notifier, and with it the connection, goes
// when the request has been read or the other side has gone.
void serve(int connection, QObject* parent, std::function<void(Request)> onRequest) {
    auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QObject::destroyed, [connection] { ::close(connection); });
    auto received = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, connection, received, onRequest] {
        char buffer[512];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (count > 0) received->append(buffer, count);
        const std::optional<Request> request = requestIn(*received);
        // Waits for the rest of a line, unless the other side has gone or
        // sent more than any request holds.
        if (!request && count > 0 && received->size() < 4096 && !received->contains('\n')) return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (request) {
            static const char answer[] = "ok\n";
            ::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // The other side sees the end now, not when the notifier goes.
        ::shutdown(connection, SHUT_RDWR);
        if (!request) return;
        keepActivationToken(*received);
        onRequest(*request);
    });
}

// Takes the agent's lock without waiting; the descriptor stays open, and the
// lock held, for the rest of the process.
bool takeLock() {
    static int descriptor = -1;
    if (descriptor < 0)
        descriptor = ::open(lockPath().toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without a lock file there is nothing to agree on: serve, as before.
    if (descriptor < 0) return true;
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}
}  // namespace

QString lockPath() { return socketPath() + ".lock"; }

Start handOverOrBecomeAgent(Request request) {
    if (handOver(request)) return Start::handedOver;
    const auto deadline = std::chrono::steady_clock::now() + startingAgentWait;
    for (;;) {
        if (takeLock()) return Start::agent;
        // Another start holds the lock: it is the agent once it listens.
        if (handOver(request)) return Start::handedOver;
        if (std::chrono::steady_clock::now() > deadline) return Start::unanswered;
        std::this_thread::sleep_for(retryPause);
    }
}

QString socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return QString::fromLocal8Bit(runtime) + "/zelko.socket";
    // Without a runtime folder the name must still be one every start of
    // this user finds, so it cannot be unpredictable: it lies in a folder of
    // this user's alone, where no one else can put a socket of their own
    // that would take the starts' requests. When someone else holds that
    // name, the state folder (the log's) serves.
    const std::string folder = "/tmp/zelko-" + std::to_string(::getuid());
    if (PrivateFile::ownFolder(folder)) return QString::fromStdString(folder + "/agent.socket");
    const std::string state = Directories::state();
    PrivateFile::ownFolder(state);
    PrivateFile::ownFolder(state + "/zelko");
    return QString::fromStdString(state + "/zelko/agent.socket");
}

bool handOver(Request request) {
    const auto target = address(socketPath());
    if (!target) return false;
    const int socket = streamSocket();
    if (socket < 0) return false;
    const Descriptor closer(socket);
    // Each step (connecting, sending, the answer) waits a second at most.
    const timeval wait{waitMilliseconds / 1000, (waitMilliseconds % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0) return false;
    const QByteArray text = message(request);
    if (::send(socket, text.constData(), static_cast<size_t>(text.size()), MSG_NOSIGNAL) != text.size()) return false;
    // The agent answers once it has taken the request.
    QByteArray answer;
    while (!answer.contains('\n')) {
        char buffer[64];
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        answer.append(buffer, count);
    }
    return answer.startsWith("ok");
}

void listen(QObject* owner, std::function<void(Request)> onRequest) {
    const QString path = socketPath();
    const auto place = address(path);
    if (!place) return;
    const int listener = streamSocket(SOCK_NONBLOCK);
    if (listener < 0) return;
    // Nobody answered on the socket, so whatever is left there is stale.
    ::unlink(place->sun_path);
    // Only this user may connect: the mode is set on the socket before it
    // gets its name, and again on the name, whatever the umask.
    ::fchmod(listener, S_IRUSR | S_IWUSR);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&*place), sizeof *place) != 0 ||
        ::chmod(place->sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return;
    }
    auto* notifier = new QSocketNotifier(listener, QSocketNotifier::Read, owner);
    // The name goes with the agent, as it would with a server of Qt's.
    QObject::connect(notifier, &QObject::destroyed, [listener, name = std::string(place->sun_path)] {
        ::close(listener);
        ::unlink(name.c_str());
    });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, listener, onRequest] {
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) break;
            serve(connection, notifier, onRequest);
        }
    });
}

}  // namespace zelko::Reopen
