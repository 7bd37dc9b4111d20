/*
 * Turns requests and answers into single lines of JSON and back. Both writers dump compactly and
 * add the line feed that ends a message; both readers go through object(), which accepts one JSON
 * object and nothing else, then check the members' types before taking values out. A line that
 * fails a check yields nothing, with no reason given.
 */
#include "reader/ReaderProtocol.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"

namespace zelko::ReaderProtocol {

namespace {

using nlohmann::json;

// The object on the line, or a discarded value; a line feed may end it.
json object(std::string_view text) {
    // Just one line feed is taken off, so a line ending in two is refused by the next test.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // A line feed inside would be two messages run together.
    if (text.find('\n') != std::string_view::npos) return json(json::value_t::discarded);
    json document = Json::parseOrDiscard(text);
    if (!document.is_object()) return json(json::value_t::discarded);
    return document;
}

// Points into the document, so it is valid only as long as that is. A member that is present but
// null gives a pointer, not nullptr.
const json* member(const json& document, const char* name) {
    const auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
}

}  // namespace

std::string line(const Request& request) {
    json document = {{"snap", request.snap},
                     {"pixelsPerPoint", request.pixelsPerPoint},
                     {"device", request.device},
                     {"workingCopy", request.workingCopy}};
    // Left out rather than written as null, which request() would refuse. Line feeds inside any
    // string are escaped by the dump, so they cannot split the message.
    if (request.key) document["key"] = *request.key;
    // Bytes that are not UTF-8 (a path may hold any) are replaced rather
    // than refused: the other side then fails to open that path, as it must.
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string line(const Answer& answer) {
    json document;
    // A reading takes precedence: a message set beside it is not sent, because answer() accepts
    // exactly one of the two.
    if (answer.reading) document["reading"] = answer.reading->toJson();
    else document["message"] = answer.message;
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<Request> request(std::string_view text) {
    const json document = object(text);
    if (document.is_discarded()) return std::nullopt;
    const json* snap = member(document, "snap");
    const json* density = member(document, "pixelsPerPoint");
    const json* device = member(document, "device");
    const json* key = member(document, "key");
    const json* workingCopy = member(document, "workingCopy");
    if (!snap || !snap->is_string() || !density || !density->is_number() || !device || !device->is_string())
        return std::nullopt;
    // Optional members may be absent, but one of the wrong type refuses the whole request. Unknown
    // members are ignored.
    if ((key && !key->is_string()) || (workingCopy && !workingCopy->is_boolean())) return std::nullopt;
    Request result;
    result.snap = snap->get<std::string>();
    result.pixelsPerPoint = density->get<double>();
    result.device = device->get<std::string>();
    // Zero and negative densities are refused here; put this way round, the test would refuse NaN
    // too.
    if (!(result.pixelsPerPoint > 0)) return std::nullopt;
    if (key) result.key = key->get<std::string>();
    if (workingCopy) result.workingCopy = workingCopy->get<bool>();
    return result;
}

std::optional<Answer> answer(std::string_view text) {
    const json document = object(text);
    if (document.is_discarded()) return std::nullopt;
    const json* reading = member(document, "reading");
    const json* message = member(document, "message");
    // True when both are present or both absent, and either way the line is no answer.
    if ((reading != nullptr) == (message != nullptr)) return std::nullopt;
    if (message) {
        if (!message->is_string()) return std::nullopt;
        return Answer{std::nullopt, message->get<std::string>()};
    }
    try {
        // A reading that does not decode throws, and the handler turns that into the same empty
        // result as a malformed line.
        return Answer{Reading::fromJson(*reading), ""};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zelko::ReaderProtocol
