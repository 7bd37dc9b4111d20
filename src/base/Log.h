#pragma once
// The program's running record: one time-stamped line per call, appended to
// $HOME/Library/Logs/Orvane.log. Logging is on only once that folder exists.
#include <chrono>
#include <string>

namespace zelko {

// Appends "YYYY-MM-DD HH:MM:SS +0000 message\n". Never throws and never reports
// a failure; a line that cannot be written is lost.
void log(const std::string& message);

namespace Log {
// The log file for a home directory.
std::string pathFor(const std::string& home);
// The whole line, time stamp and line feed included, for the given moment.
std::string line(const std::string& message, std::chrono::system_clock::time_point when);
}  // namespace Log

}  // namespace zelko
