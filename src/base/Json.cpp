#include "base/Json.h"

#include <string>

namespace zelko::Json {

TooDeep::TooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(deepest) + " levels") {}

nlohmann::json parse(std::string_view text) {
    // The parser reports the depth of every value as it opens, so the limit
    // stops it before the deep part is ever built.
    const nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > deepest) throw TooDeep();
        return true;
    };
    return nlohmann::json::parse(text, limit);
}

nlohmann::json parseOrDiscard(std::string_view text) {
    try {
        return parse(text);
    } catch (const nlohmann::json::exception&) {
    } catch (const TooDeep&) {
    }
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace zelko::Json
