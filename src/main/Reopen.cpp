#include "main/Reopen.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <cstdlib>

namespace zelko::Reopen {

namespace {
constexpr char request[] = "reopen\n";
constexpr int waitMilliseconds = 1000;
}  // namespace

QString socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return QString::fromLocal8Bit(runtime) + "/zelko.socket";
    return QString("/tmp/zelko-%1.socket").arg(::getuid());
}

bool handOver() {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(waitMilliseconds)) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    // The agent answers once it has taken the request.
    return socket.waitForReadyRead(waitMilliseconds) && socket.readAll().startsWith("ok");
}

void listen(QObject* owner, std::function<void()> onReopen) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on the socket, so whatever is left there is stale.
    QLocalServer::removeServer(socketPath());
    if (!server->listen(socketPath())) return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onReopen] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onReopen] {
                if (!socket->readAll().startsWith("reopen")) return;
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                onReopen();
            });
        }
    });
}

}  // namespace zelko::Reopen
