#pragma once
// Starting Zelko while it already runs reopens the running agent instead of
// starting a second one: the new process hands over through a Unix-domain
// socket only this user can reach (plain system calls, so that the agent
// needs no network library), and the running agent shows its welcome alert
// (or, for `zelko --snap`, starts a snap).
#include <QObject>
#include <QString>

#include <functional>

namespace zelko::Reopen {

// $XDG_RUNTIME_DIR/zelko.socket; without it, agent.socket in a folder of
// this user's alone, /tmp/zelko-UID (or, when that name is someone else's,
// the state folder's zelko/).
QString socketPath();
// The agent's lock file: the socket's path with ".lock" after it.
QString lockPath();

enum class Request { reopen, snap };

// True when a running agent answered and took the request over.
bool handOver(Request request);

// What a start comes to: the request handed to the agent that runs (perhaps
// after waiting for one that was still starting), this process made the
// agent (it holds the agent's lock from now on), or an agent that holds the
// lock but never answers.
enum class Start { handedOver, agent, unanswered };

// Two starts at once (autostart and a click at login) make one agent: the
// first to take the lock beside the socket serves, the other hands over once
// it listens.
Start handOverOrBecomeAgent(Request request);

// Serves hand-overs for the life of `owner`; onRequest runs on the main
// thread.
void listen(QObject* owner, std::function<void(Request)> onRequest);

}  // namespace zelko::Reopen
