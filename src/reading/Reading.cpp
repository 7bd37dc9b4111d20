/*
 * Turns JSON into a Reading and back, and flattens a Reading into plain text for copying. decode()
 * parses and passes the document to fromJson(), which checks each value before taking it; the
 * first mismatch throws, so a caller gets a whole Reading or none. Both copy functions build one
 * entry per item and share joined().
 */
#include "reading/Reading.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"

namespace zelko {

namespace {
using nlohmann::json;

// The reference points into object, so it must not outlive it. where goes in front of the message,
// as in: items[2]: key "time" is missing.
const json& required(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) throw DecodingError(where + "key \"" + key + "\" is missing");
    return *found;
}

std::string text(const json& object, const char* key, const std::string& where) {
    const json& value = required(object, key, where);
    if (!value.is_string()) throw DecodingError(where + "key \"" + key + "\" is not a string");
    return value.get<std::string>();
}

Reading::Item decodeItem(const json& value, size_t index) {
    const std::string where = "items[" + std::to_string(index) + "]: ";
    if (!value.is_object()) throw DecodingError(where + "not an object");
    Reading::Item item;
    item.sender = text(value, "sender", where);
    item.phone = text(value, "phone", where);
    item.time = text(value, "time", where);
    const json& mine = required(value, "mine", where);
    if (!mine.is_boolean()) throw DecodingError(where + "key \"mine\" is not a boolean");
    item.mine = mine.get<bool>();
    item.original = text(value, "original", where);
    item.english = text(value, "english", where);
    return item;
}

// Empty entries keep their separator: "a", "" and "b" give "a\n\nb".
std::string joined(const std::vector<std::string>& entries) {
    std::string result;
    for (size_t index = 0; index < entries.size(); ++index) {
        if (index) result += '\n';
        result += entries[index];
    }
    return result;
}
}  // namespace

Reading Reading::decode(std::string_view text_) {
    // Broken JSON comes back as a discarded value rather than an exception, so it is reported as a
    // DecodingError like the other failures.
    const json document = Json::parseOrDiscard(text_);
    if (document.is_discarded()) throw DecodingError("the data is not valid JSON");
    return fromJson(document);
}

Reading Reading::fromJson(const json& document) {
    if (!document.is_object()) throw DecodingError("the top-level value is not an object");
    Reading reading;
    // Any string passes as the kind; isChat() decides later what it means.
    reading.kind = text(document, "kind", "");
    const json& items = required(document, "items", "");
    if (!items.is_array()) throw DecodingError("key \"items\" is not an array");
    for (size_t index = 0; index < items.size(); ++index) reading.items.push_back(decodeItem(items[index], index));
    return reading;
}

json Reading::toJson() const {
    json list = json::array();
    for (const Item& item : items)
        list.push_back({{"sender", item.sender},
                        {"phone", item.phone},
                        {"time", item.time},
                        {"mine", item.mine},
                        {"original", item.original},
                        {"english", item.english}});
    return {{"kind", kind}, {"items", std::move(list)}};
}

std::string Reading::englishForCopy() const {
    const bool chat = isChat();
    std::vector<std::string> entries;
    for (const Item& item : items) {
        // In a chat, mine wins over a sender's name. An item with sender "Ana" and english "Hi"
        // gives "Ana: Hi"; with no sender it gives just "Hi".
        const std::string label = !chat ? "" : item.mine ? "Me" : item.sender;
        entries.push_back(label.empty() ? item.english : label + ": " + item.english);
    }
    return joined(entries);
}

std::string Reading::originalForCopy() const {
    std::vector<std::string> entries;
    for (const Item& item : items) entries.push_back(item.original);
    return joined(entries);
}

}  // namespace zelko
