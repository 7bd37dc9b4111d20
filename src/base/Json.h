#pragma once
// JSON from the outside world. Replies are parsed with a limit on how deeply
// arrays and objects nest: none of ours goes past a handful of levels, and a
// body of millions of opening brackets would otherwise take seconds and
// gigabytes before it failed.
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelko::Json {

// Far beyond any reply we read, far below what costs real time or memory.
inline constexpr int deepest = 512;

class TooDeep : public std::runtime_error {
public:
    TooDeep();
};

// Parses text; throws nlohmann's parse_error for malformed text and TooDeep
// past `deepest` levels.
nlohmann::json parse(std::string_view text);

// The same, but any failure gives a discarded value (is_discarded()).
nlohmann::json parseOrDiscard(std::string_view text);

}  // namespace zelko::Json
