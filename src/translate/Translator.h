#pragma once
// The free reader's translation step: Google Translate's public web endpoint,
// asked three times with staggered starts so that one slow or lost request
// does not hold up the reading.
#include <stop_token>
#include <string>

namespace zelko::Translator {

struct Result {
    // The translation, trimmed of white space and line breaks; may be empty.
    std::string english;
    // The language code the service detected, "" when the reply named none.
    std::string source;
    bool operator==(const Result&) const = default;
};

// Translates `text` into English. Starts attempts at 0, 1.2 and 3.0 seconds,
// logs each failed one as "translate try failed: ...", returns the first
// success after the others have ended. Throws Fail("Google Translate didn't
// answer") when all fail and Cancelled when `stop` is requested first.
Result toEnglish(const std::string& text, std::stop_token stop = {});

// toEnglish for text whose every line break must stay where it is: the text
// is sent as it is, without rejoining its lines.
Result toEnglishAsWritten(const std::string& text, std::stop_token stop = {});

// One attempt: a single request, failing with the transport's Http::Error, a
// Fail naming the HTTP status and the reply's start, or Cancelled.
Result once(const std::string& text, std::stop_token stop);

// Where requests go: https://translate.googleapis.com, or the value of
// ZELKO_TRANSLATE_BASE_URL (scheme, host and port), then the fixed path.
std::string address();

// Rejoins OCR lines: a line whose last character ends a sentence (one of
// ".!?:;*)") keeps its line break, any other is joined to the next by a space.
std::string joinLines(const std::string& text);

// The form encoding of the request body: every byte outside the 66 unreserved
// characters A-Z a-z 0-9 - . _ ~ becomes %XX in upper-case hex.
std::string percentEncode(const std::string& text);

// Reads a reply. Any status but 200, and any 200 body that is not a JSON array
// whose first element is an array, throws Fail("Google Translate didn't
// answer (HTTP <status>: <first 120 bytes of the body>)").
Result parseReply(long status, const std::string& body);

}  // namespace zelko::Translator
