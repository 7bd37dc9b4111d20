#pragma once
// The program's running record: one time-stamped line per call, appended to
// zelko/zelko.log in the XDG state folder ($XDG_STATE_HOME, by default
// ~/.local/state), where Linux programs keep such records. The folders are
// made, readable by the user alone, by the first line that needs them.
#include <chrono>
#include <string>

namespace zelko {

// Appends "YYYY-MM-DD HH:MM:SS +0000 message\n". Never throws and never reports
// a failure; a line that cannot be written is lost.
void log(const std::string& message);

namespace Log {
// The log file for a state folder (Directories::state()).
std::string pathFor(const std::string& state);
// The whole line, time stamp and line feed included, for the given moment.
std::string line(const std::string& message, std::chrono::system_clock::time_point when);
}  // namespace Log

}  // namespace zelko
