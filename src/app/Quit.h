#pragma once
// The agent's end: its last log line, and a quit through the event loop when
// the session or a person ends it with a signal, so that the line is written
// and the agent leaves as it does from its menu.
#include <optional>
#include <string>

class QObject;

namespace zelko::Quit {

// "quit", or "quit on signal N" when signal N ended the agent.
std::string line(std::optional<int> signal);

// From now on SIGTERM, SIGINT and SIGHUP quit the event loop (a second one
// ends the process at once, as by default), and the agent's quit, however it
// comes, writes line() to the log. Call once, when the process has become
// the agent; owner lives as long as the event loop.
void watch(QObject* owner);

}  // namespace zelko::Quit
