/*
 * Reads, replaces and deletes the user's key in the platform's secret store, and picks the key to
 * use when there are several places to look. The search stops at the first place that gives one,
 * and nothing is cached, so a changed key counts from the next call. Profile text is checked as
 * UTF-8, decoded to code points so that breaks and spaces are judged as whole characters, and the
 * value found is encoded again.
 */
#include "key/KeyStore.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/Directories.h"
#include "base/Names.h"

namespace zelko::KeyStore {

std::optional<std::string> read(platform::Services& platform) { return platform.readSecret(service, account); }

bool saved(platform::Services& platform) { return platform.secretExists(service, account); }

void set(platform::Services& platform, const std::optional<std::string>& key) {
    // The old key goes first: if storing then throws, no key is left rather than the old one.
    platform.clearSecret(service, account);
    if (!key || key->empty()) return;
    platform.storeSecret(service, account, *key);
}

void remove(platform::Services& platform) { platform.clearSecret(service, account); }

}  // namespace zelko::KeyStore

namespace zelko::AI {

namespace {
bool validUtf8(const std::string& bytes) {
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(bytes.size());
    while (offset < length) {
        UChar32 character;
        // U8_NEXT moves the offset past the sequence itself and yields a negative value for a
        // malformed one.
        U8_NEXT(bytes.data(), offset, length, character);
        if (character < 0) return false;
    }
    return true;
}

bool isLineBreak(UChar32 character) {
    return (character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 ||
           character == 0x2029;
}

// Horizontal white space: tab and the space separators, not line breaks.
bool isHorizontalSpace(UChar32 character) {
    return character == 0x09 || u_charType(character) == U_SPACE_SEPARATOR;
}

// Needs bytes that passed `validUtf8`, as the negative value for a malformed sequence is not
// checked here.
std::u32string decode(const std::string& utf8) {
    std::u32string result;
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(utf8.size());
    while (offset < length) {
        UChar32 character;
        U8_NEXT(utf8.data(), offset, length, character);
        result.push_back(static_cast<char32_t>(character));
    }
    return result;
}

std::string encode(const std::u32string& text) {
    std::string result;
    for (char32_t character : text) icu::UnicodeString(static_cast<UChar32>(character)).toUTF8String(result);
    return result;
}
}  // namespace

std::optional<std::string> keyFromProfile(const std::string& content) {
    if (!validUtf8(content)) return std::nullopt;
    static const std::u32string prefix = U"export OPENAI_API_KEY=";
    const std::u32string text = decode(content);
    size_t start = 0;
    // Equality lets an empty last line through: "a\n" is read as lines at 0 and 2, then start
    // becomes 3 and the loop ends. A CR LF pair merely adds an empty line, which cannot match.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !isLineBreak(static_cast<UChar32>(text[end]))) ++end;
        size_t first = start, last = end;
        while (first < last && isHorizontalSpace(static_cast<UChar32>(text[first]))) ++first;
        while (last > first && isHorizontalSpace(static_cast<UChar32>(text[last - 1]))) --last;
        const std::u32string line = text.substr(first, last - first);
        // The match is exact after trimming, so a commented-out line or one with two spaces after
        // "export" is passed over.
        if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= prefix.size()) {
            std::u32string value = line.substr(prefix.size());
            const auto strip = [](char32_t c) { return c == U'"' || c == U'\'' || c == U' '; };
            while (!value.empty() && strip(value.front())) value.erase(value.begin());
            while (!value.empty() && strip(value.back())) value.pop_back();
            // The first matching line decides, even if its value is empty; the result is then an
            // empty string, not nullopt.
            return encode(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> key(platform::Services& platform) {
    // An empty stored key counts as none, so the other places are still tried.
    if (auto stored = KeyStore::read(platform); stored && !stored->empty()) return stored;
    return keyBesideTheStore();
}

std::optional<std::string> keyBesideTheStore() {
    // Being set is enough, even to an empty value; it rules out both the variable and the profile.
    if (std::getenv(Names::Environment::freshMachine)) return std::nullopt;
    if (const char* variable = std::getenv(Names::Environment::openAIKey); variable && *variable)
        return std::string(variable);
    std::ifstream profile(Directories::home() + "/.zshrc", std::ios::binary);
    if (!profile) return std::nullopt;
    std::stringstream content;
    content << profile.rdbuf();
    if (profile.bad()) return std::nullopt;
    return keyFromProfile(content.str());
}

}  // namespace zelko::AI
