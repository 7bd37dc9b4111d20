#pragma once
// The English of a chat's bubbles with as few web-translate requests as keep
// each bubble's English apart from the next. The service keeps line breaks
// where the request has them, so all bubbles go in one request, each on a
// line of its own; should a reply come back with another number of lines,
// the bubbles are asked for one by one instead, all at once.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zelko::Layout {

// The request's text: each text on one line (its own line breaks become
// spaces), the texts joined by line feeds.
std::string oneLineEach(const std::vector<std::string>& texts);

// The reply's lines, each trimmed, when there are exactly `count` of them and
// none is empty; nothing otherwise.
std::optional<std::vector<std::string>> splitReply(const std::string& english, size_t count);

// The English of each text, in order. Throws what Translator::toEnglish
// throws when a translation cannot be had.
std::vector<std::string> translateEach(const std::vector<std::string>& texts, std::stop_token stop = {});

}  // namespace zelko::Layout
