#pragma once
// Starting Zelko while it already runs reopens the running agent instead of
// starting a second one: the new process hands over through a local socket
// only this user can reach, and the running agent shows its welcome alert
// (or, for `zelko --snap`, starts a snap).
#include <QObject>
#include <QString>

#include <functional>

namespace zelko::Reopen {

// $XDG_RUNTIME_DIR/zelko.socket, or a per-user name in /tmp without it.
QString socketPath();

enum class Request { reopen, snap };

// True when a running agent answered and took the request over.
bool handOver(Request request);

// Serves hand-overs for the life of `owner`; onRequest runs on the main
// thread.
void listen(QObject* owner, std::function<void(Request)> onRequest);

}  // namespace zelko::Reopen
