#include "Request.h"

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "Pipeline/Fail.h"
#include "Pipeline/Json.h"

namespace zelko::Server::Request {

namespace {
// The value of each base64 letter, -1 for bytes outside the alphabet.
constexpr std::array<int8_t, 256> letterValues() {
    std::array<int8_t, 256> values{};
    for (auto& value : values) value = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int index = 0; index < 64; ++index) values[static_cast<uint8_t>(alphabet[index])] = static_cast<int8_t>(index);
    return values;
}
constexpr auto letters = letterValues();

const std::string& stringMember(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) throw Fail(Messages::unreadable);
    return member->get_ref<const std::string&>();
}
}  // namespace

std::optional<std::string> base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int index = 0; index < 4; ++index) {
            const auto letter = static_cast<uint8_t>(text[at + index]);
            if (letter == '=' && last && index >= 2) {
                values[index] = 0;
                ++padding;
                continue;
            }
            // A letter after padding, or padding anywhere but the end.
            if (padding || letters[letter] < 0) return std::nullopt;
            values[index] = letters[letter];
        }
        const uint32_t group = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
        // The bits the padding hides must be zero, so that one text means
        // one picture.
        if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF))) return std::nullopt;
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char letter = text[at];
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (letter != '-') return false;
        } else if (!((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f') ||
                     (letter >= 'A' && letter <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool looksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8 &&
           static_cast<uint8_t>(bytes[2]) == 0xFF;
}

Snap decode(std::string_view body) {
    const nlohmann::json document = Json::parseOrDiscard(body);
    if (document.is_discarded() || !document.is_object()) throw Fail(Messages::unreadable);
    const std::string& image = stringMember(document, "image");
    const std::string& type = stringMember(document, "type");
    const std::string& device = stringMember(document, "device");
    if (type != "image/jpeg") throw Fail(Messages::notJpeg);
    if (!isUuid(device)) throw Fail(Messages::badDevice);
    auto jpeg = base64(image);
    if (!jpeg) throw Fail(Messages::unreadable);
    if (!looksLikeJpeg(*jpeg)) throw Fail(Messages::notJpeg);
    Snap snap{image, std::move(*jpeg), device};
    for (char& letter : snap.device)
        if (letter >= 'A' && letter <= 'F') letter = static_cast<char>(letter - 'A' + 'a');
    return snap;
}

}  // namespace zelko::Server::Request
