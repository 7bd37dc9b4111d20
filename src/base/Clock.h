#pragma once
// Times as the program writes them: a duration in seconds for the log and the
// printed reports, and moments in UTC for the log, the server's access log
// and its daily counts.
#include <chrono>
#include <string>

namespace zelko::Clock {

// "1.25s": the duration in seconds, with two decimals.
std::string seconds(std::chrono::duration<double> duration);
// The same for the time since start on the steady clock.
std::string secondsSince(std::chrono::steady_clock::time_point start);

// The moment in UTC, formatted by strftime's rules ("%Y-%m-%d" gives the
// day).
std::string utc(std::chrono::system_clock::time_point when, const char* format);

}  // namespace zelko::Clock
