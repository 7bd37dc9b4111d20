/*
 * Lets a second start pass its request to the running agent over a local socket. The sender writes
 * one line, the agent answers "ok" and hangs up, then acts on it. Both sides take the path from
 * socketPath() and the wording from line(), so they must see the same environment to meet.
 */
#include "main/Reopen.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <cstdlib>

namespace zelko::Reopen {

namespace {
const char* line(Request request) { return request == Request::snap ? "snap\n" : "reopen\n"; }
constexpr int waitMilliseconds = 1000;
}  // namespace

QString socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls back to /tmp, where the user id keeps users' sockets
    // apart.
    if (runtime && *runtime == '/') return QString::fromLocal8Bit(runtime) + "/zelko.socket";
    return QString("/tmp/zelko-%1.socket").arg(::getuid());
}

bool handOver(Request request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Each of the three waits may block for a second. False can therefore also mean a late answer,
    // not only that no agent runs.
    if (!socket.waitForConnected(waitMilliseconds)) return false;
    socket.write(line(request));
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    // The agent answers once it has taken the request.
    return socket.waitForReadyRead(waitMilliseconds) && socket.readAll().startsWith("ok");
}

// Call this only after handOver() has failed, since removeServer would also take away a running
// agent's socket.
void listen(QObject* owner, std::function<void(Request)> onRequest) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on the socket, so whatever is left there is stale.
    QLocalServer::removeServer(socketPath());
    // On failure the agent runs on, but later starts cannot reach it.
    if (!server->listen(socketPath())) return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRequest] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onRequest] {
                const QByteArray text = socket->readAll();
                Request request;
                if (text.startsWith(line(Request::reopen))) request = Request::reopen;
                else if (text.startsWith(line(Request::snap))) request = Request::snap;
                else return;
                // The answer goes out before onRequest runs, because the sender waits only a
                // second and the handler may take longer.
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                onRequest(request);
            });
        }
    });
}

}  // namespace zelko::Reopen
