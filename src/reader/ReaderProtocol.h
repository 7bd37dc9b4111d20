#pragma once
// What the agent and its reader process (zelko-read) say to each other over
// one socket, one reading at a time: a request and its answer, each one line
// of JSON. Both sides include this header; it needs nothing of the readers,
// so the agent links no reader, no HTTP client and no image library.
//
// Request: {"snap": PATH, "pixelsPerPoint": N, "device": ID, "key": KEY,
//           "workingCopy": BOOL}; "key" only when the agent has one, and
//           "workingCopy" asks for the file to be read through a private
//           copy (a user's own file, which must never be changed).
// Answer:  {"reading": READING} or {"message": TEXT}, the text for the user
//          when every reader failed.
// The key travels on this socket only, never in a process's arguments or
// environment, and nothing here ever puts a request into a log line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "reading/Reading.h"

namespace zelko::ReaderProtocol {

struct Request {
    std::string snap;
    double pixelsPerPoint = 1;
    std::string device;
    std::optional<std::string> key;
    bool workingCopy = false;
    bool operator==(const Request&) const = default;
};

// What the user is shown: the Reading, or the message when there is none.
struct Answer {
    std::optional<Reading> reading;
    std::string message;
    bool operator==(const Answer&) const = default;
};

// The longest line either side accepts: a request is a path and a key, an
// answer a screenful of text.
inline constexpr size_t longestLine = 4 * 1024 * 1024;

// The user's words when the reader process failed (it crashed, hung or
// answered in a form the agent does not read): the reading is lost, the
// next one starts a new process.
inline constexpr const char* failedReading = "Couldn't translate that snap. Try again in a moment.";
// The user's words when the reader program is not installed beside Zelko.
inline constexpr const char* missingReader = "Zelko's reader is missing. Reinstall Zelko.";

// The line for a request or an answer, line feed included.
std::string line(const Request& request);
std::string line(const Answer& answer);

// A request line (with or without its line feed); nothing when it is not
// one. Never throws, and never says what the line held: it may hold a key.
std::optional<Request> request(std::string_view line);
// An answer line; nothing when it is not one (malformed, cut short, a
// reading that does not decode). Never throws.
std::optional<Answer> answer(std::string_view line);

}  // namespace zelko::ReaderProtocol
