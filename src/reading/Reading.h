#pragma once
// What one snap says: the kind of screen and its pieces of text, top to
// bottom, each with its English. Readers decode it from JSON; the popup shows
// it and copies it as plain text.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelko {

struct Reading {
    struct Item {
        std::string sender;
        std::string phone;
        std::string time;
        bool mine = false;
        std::string original;
        std::string english;
        bool operator==(const Item&) const = default;
    };

    std::string kind;
    std::vector<Item> items;

    bool operator==(const Reading&) const = default;

    // Only the exact kind "chat" is a chat; anything else reads as text.
    bool isChat() const { return kind == "chat"; }

    // The English, one entry per item joined by "\n"; chat entries carry
    // "Me: " or "<sender>: " in front.
    std::string englishForCopy() const;
    // The originals joined by "\n", never labelled.
    std::string originalForCopy() const;

    // Strict decoding: every key required with its exact JSON type, keys
    // checked in field order, unknown keys ignored. Throws DecodingError.
    static Reading decode(std::string_view json);
    static Reading fromJson(const nlohmann::json& value);
    // The JSON object decode() reads back: every key, in field order.
    nlohmann::json toJson() const;
};

// A JSON text that is not a Reading; the message names the failing key.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zelko
