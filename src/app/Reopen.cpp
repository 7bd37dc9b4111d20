#include "app/Reopen.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

constexpr int waitMilliseconds = 1000;
// How long a start waits for another that holds the lock to listen: the
// agent listens within a moment of taking it, even on a loaded machine.
constexpr auto startingAgentWait = std::chrono::seconds(15);
constexpr auto retryPause = std::chrono::milliseconds(100);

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
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(waitMilliseconds)) return false;
    socket.write(message(request));
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    // The agent answers once it has taken the request.
    return socket.waitForReadyRead(waitMilliseconds) && socket.readAll().startsWith("ok");
}

void listen(QObject* owner, std::function<void(Request)> onRequest) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on the socket, so whatever is left there is stale.
    QLocalServer::removeServer(socketPath());
    if (!server->listen(socketPath())) return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRequest] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onRequest] {
                const QByteArray text = socket->readAll();
                Request request;
                if (text.startsWith(line(Request::reopen))) request = Request::reopen;
                else if (text.startsWith(line(Request::snap))) request = Request::snap;
                else return;
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                keepActivationToken(text);
                onRequest(request);
            });
        }
    });
}

}  // namespace zelko::Reopen
