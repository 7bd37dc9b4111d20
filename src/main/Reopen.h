#pragma once
// Starting Zelko while it already runs reopens the running agent instead of
// starting a second one: the new process hands over through a local socket
// only this user can reach, and the running agent shows its welcome alert.
#include <QObject>
#include <QString>

#include <functional>

namespace zelko::Reopen {

// $XDG_RUNTIME_DIR/zelko.socket, or a per-user name in /tmp without it.
QString socketPath();

// True when a running agent answered and took over.
bool handOver();

// Serves hand-overs for the life of `owner`; onReopen runs on the main thread.
void listen(QObject* owner, std::function<void()> onReopen);

}  // namespace zelko::Reopen
