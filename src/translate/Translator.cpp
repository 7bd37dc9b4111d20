#include "translate/Translator.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "base/Fail.h"
#include "http/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Names.h"
#include "base/Race.h"

namespace zelko::Translator {

namespace {

using namespace std::chrono_literals;

constexpr const char* defaultBase = "https://translate.googleapis.com";
// Source language detected, target English, translated text only.
constexpr const char* endpointPath = "/translate_a/single?client=gtx&sl=auto&tl=en&dt=t";
// Counted from the start of toEnglish, not from the previous attempt's end.
const std::vector<std::chrono::milliseconds> schedule{0ms, 1200ms, 3000ms};
// An attempt gives up after this long with nothing arriving; a reply that
// keeps trickling in may take longer than this in total.
constexpr std::chrono::milliseconds idleTimeout = 8s;
constexpr std::size_t excerptBytes = 120;

// White space and line breaks in the Unicode sense: the separators (Zs, Zl,
// Zp), the controls from tab to carriage return, and next line (U+0085).
bool isBlank(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isBlank(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (!isBlank(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool isUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Whether the last user-perceived character of `text` is one of ".!?:;*)".
// A character is a whole grapheme cluster, so "." followed by a combining
// mark is not a full stop, and it is compared in canonical form, so the Greek
// question mark (canonically a semicolon) counts as ";".
bool endsSentence(const std::string& text, icu::BreakIterator* characters) {
    if (text.empty()) return false;
    size_t start = 0;
    if (characters) {
        UErrorCode status = U_ZERO_ERROR;
        // UTF-8 text is read in place; break positions are byte offsets.
        UText* view = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        characters->setText(view, status);
        if (U_SUCCESS(status)) {
            characters->last();
            start = static_cast<size_t>(characters->previous());
        }
        utext_close(view);
    }
    if (!characters || start >= text.size()) {
        // Without ICU's break rules, fall back to the last code point.
        int32_t end = static_cast<int32_t>(text.size());
        U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, end);
        start = static_cast<size_t>(end);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString last = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, static_cast<int32_t>(text.size() - start)));
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = composed->normalize(last, status);
        if (U_SUCCESS(status)) last = normal;
    }
    return last.length() == 1 && last.charAt(0) != 0 && std::strchr(".!?:;*)", last.charAt(0)) != nullptr;
}

}  // namespace

std::string joinLines(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();

    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find('\n', start);
        const std::string piece = text.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        if (result.empty()) {
            result = piece;
        } else {
            result += endsSentence(result, characters.get()) ? '\n' : ' ';
            result += piece;
        }
        if (feed == std::string::npos) return result;
        start = feed + 1;
    }
}

// Written out by hand rather than taken from libcurl's curl_easy_escape: the
// service reads the body with form rules, so exactly these 66 characters may
// stand for themselves and everything else, "+" included, must be escaped.
std::string percentEncode(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

Result parseReply(long status, const std::string& body) {
    if (status == 200) {
        // Without exceptions a body that is not JSON parses as "discarded",
        // which is no array, so every malformed reply takes the same way out.
        const auto reply = Json::parseOrDiscard(body);
        if (reply.is_array() && !reply.empty() && reply[0].is_array()) {
            std::string english;
            for (const auto& segment : reply[0])
                if (segment.is_array() && !segment.empty() && segment[0].is_string())
                    english += segment[0].get_ref<const std::string&>();
            Result result;
            result.english = trimmed(english);
            if (reply.size() >= 3 && reply[2].is_string()) result.source = reply[2].get<std::string>();
            return result;
        }
    }
    throw Fail("Google Translate didn't answer (HTTP " + std::to_string(status) + ": " +
               Http::bodyExcerpt(body, excerptBytes) + ")");
}

std::string address() {
    std::string base = defaultBase;
    if (const char* chosen = std::getenv(Names::Environment::translateBaseURL); chosen && *chosen) base = chosen;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + endpointPath;
}

namespace {

// One request for exactly this text.
Result request(const std::string& text, std::stop_token stop) {
    Http::Request request;
    request.url = address();
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=utf-8"}};
    // Text that is not UTF-8 cannot be put into the form; the query is then
    // sent empty rather than as bytes the service would misread.
    request.body = "q=" + (isUtf8(text) ? percentEncode(text) : std::string());
    request.idleTimeout = idleTimeout;
    const Http::Response response = Http::send(request, stop);
    return parseReply(response.status, response.body);
}

// The staggered attempts of one translation, each sending `text` as it is.
Result raced(const std::string& text, std::stop_token stop) {
    const auto attempt = [&text](std::stop_token own, std::size_t) -> std::optional<Result> {
        try {
            return request(text, own);
        } catch (...) {
            // A single attempt's failure is only a reason in the log; the
            // user hears about it only when every attempt has failed.
            log("translate try failed: " + fullDescription(std::current_exception()));
            return std::nullopt;
        }
    };
    const auto won = race(schedule, attempt, stop);
    if (!won) throw Fail("Google Translate didn't answer");
    return *won;
}

}  // namespace

Result once(const std::string& text, std::stop_token stop) { return request(joinLines(text), stop); }

Result toEnglish(const std::string& text, std::stop_token stop) { return raced(joinLines(text), stop); }

Result toEnglishAsWritten(const std::string& text, std::stop_token stop) { return raced(text, stop); }

}  // namespace zelko::Translator
