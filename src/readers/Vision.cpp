#include "readers/Vision.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "key/KeyStore.h"
#include "base/Base64.h"
#include "base/Fail.h"
#include "http/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Names.h"
#include "base/Race.h"

namespace zelko::AI {

using nlohmann::json;
using namespace std::chrono_literals;

const std::vector<Model>& models() {
    static const std::vector<Model> table = {
        {"gpt-5.4-mini", "none", 0ms},
        {"gpt-4.1", std::nullopt, 3000ms},
    };
    return table;
}

const std::string& instruction() {
    static const std::string text =
        "You read a screenshot of part of a screen and translate it into English for someone who can't read Hebrew.\n"
        "If it shows chat messages (WhatsApp, iMessage, Telegram, Instagram...), return kind \"chat\" and one item per "
        "message bubble, top to bottom:\n"
        "- sender: the name shown on the bubble exactly as written (keep emoji, drop a leading ~). \"\" if the bubble "
        "has no name (a follow-up from the same person as the bubble above, or the user's own message).\n"
        "- phone: phone number shown next to the name, or \"\".\n"
        "- time: the time shown in the bubble, or \"\".\n"
        "- mine: true for the user's own messages (right side / green / with ticks).\n"
        "- original: the message text exactly as written, in its own language. Skip avatars, ticks and UI.\n"
        "- english: natural English translation (keep names, numbers and emoji; if already English, repeat it).\n"
        "A bubble cut off at the edge still counts; translate what is visible.\n"
        "Otherwise (a website, document, sign, menu...) return kind \"text\" and one item per paragraph or block, "
        "with sender/phone/time \"\" and mine false.";
    return text;
}

const std::string& bodyPrefix() {
    static const std::string text =
        "{\"response_format\": {\"type\": \"json_schema\", \"json_schema\": {\"name\": \"screen\", \"strict\": true, "
        "\"schema\": {\n"
        "  \"type\": \"object\", \"additionalProperties\": false, \"required\": [\"kind\", \"items\"],\n"
        "  \"properties\": {\n"
        "    \"kind\": {\"type\": \"string\", \"enum\": [\"chat\", \"text\"]},\n"
        "    \"items\": {\"type\": \"array\", \"items\": {\"type\": \"object\", \"additionalProperties\": false,\n"
        "      \"required\": [\"sender\", \"phone\", \"time\", \"mine\", \"original\", \"english\"],\n"
        "      \"properties\": {\n"
        "        \"sender\": {\"type\": \"string\"}, \"phone\": {\"type\": \"string\"}, \"time\": {\"type\": "
        "\"string\"},\n"
        "        \"mine\": {\"type\": \"boolean\"}, \"original\": {\"type\": \"string\"}, \"english\": {\"type\": "
        "\"string\"}}}}}}}}, ";
    return text;
}

namespace {
// True when the text is base64 letters and padding only, which JSON writes
// as they are.
bool needsNoEscape(std::string_view image) {
    for (std::size_t at = 0;;) {
        at += Base64::lettersSpan(image.substr(at));
        if (at == image.size()) return true;
        if (image[at++] != '=') return false;
    }
}
}  // namespace

namespace {
// The request body around an empty picture, split where the picture goes.
struct Around {
    std::string before;
    std::string after;
};

// The whole body, with `url` as the picture's address.
std::string writtenBody(const Model& model, const std::string& url) {
    json rest = {
        {"model", model.name},
        {"service_tier", "priority"},
        {"messages",
         json::array({
             {{"role", "system"}, {"content", instruction()}},
             {{"role", "user"},
              {"content", json::array({{{"type", "image_url"}, {"image_url", {{"url", url}, {"detail", "high"}}}}})}},
         })},
    };
    if (model.effort) rest["reasoning_effort"] = *model.effort;
    return bodyPrefix() + rest.dump().substr(1);
}

Around around(const Model& model, std::string_view mediaType) {
    const std::string dataUrl = "data:" + std::string(mediaType) + ";base64,";
    const std::string body = writtenBody(model, dataUrl);
    // The url member is the only one whose value ends in ";base64,": the
    // instruction and the model's name are fixed and hold no such text.
    const std::string writtenUrl = json(dataUrl).dump();
    const std::size_t at = body.find(writtenUrl);
    if (at == std::string::npos) throw std::logic_error("the request body lost its picture's place");
    const std::size_t place = at + writtenUrl.size() - 1;
    return {body.substr(0, place), body.substr(place)};
}

// The same for every picture of one model and type: written once.
const Around& aroundOnce(const Model& model, std::string_view mediaType) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, Around> written;
    const std::lock_guard lock(mutex);
    auto key = std::pair{model.name + (model.effort ? "/" + *model.effort : std::string()), std::string(mediaType)};
    auto found = written.find(key);
    if (found == written.end()) found = written.emplace(std::move(key), around(model, mediaType)).first;
    return found->second;
}
}  // namespace

namespace {
// A request body as the parts it is sent in. The picture is most of the
// body, and base64 needs no escaping, so it is put between the parts of a
// body written without it, rather than have the JSON writer look at every
// one of its letters and a copy of it made. Any other text is written into
// `whole` by the JSON writer.
struct Body {
    std::string whole;
    std::vector<std::string_view> parts;
};

Body bodyFor(const Model& model, std::string_view image, std::string_view mediaType, bool knownBase64) {
    Body body;
    if (knownBase64 || needsNoEscape(image)) {
        const Around& around = aroundOnce(model, mediaType);
        body.parts = {around.before, image, around.after};
    } else {
        body.whole = writtenBody(model, "data:" + std::string(mediaType) + ";base64," + std::string(image));
        body.parts = {body.whole};
    }
    return body;
}
}  // namespace

std::string requestBody(const Model& model, std::string_view image, std::string_view mediaType) {
    const Body body = bodyFor(model, image, mediaType, false);
    std::string joined;
    for (const std::string_view part : body.parts) joined += part;
    return joined;
}

std::string endpoint() {
    std::string base = "https://api.openai.com/v1";
    if (const char* value = std::getenv(Names::Environment::openAIBaseURL); value && *value) base = value;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/chat/completions";
}

Reading parseReply(long status, const std::string& body) {
    if (status == 200) {
        // A body that is not JSON at all is the parser's error, not an HTTP one.
        const json document = Json::parse(body);
        if (document.is_object()) {
            const auto choices = document.find("choices");
            if (choices != document.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
                const auto message = choices->front().find("message");
                if (message != choices->front().end() && message->is_object()) {
                    const auto content = message->find("content");
                    if (content != message->end() && content->is_string())
                        return Reading::decode(content->get<std::string>());
                }
            }
        }
    }
    throw Fail("HTTP " + std::to_string(status) + ": " + Http::bodyExcerpt(body, 200));
}

Reading once(const Model& model, std::string_view image, const std::string& key, std::stop_token stop,
             std::string_view mediaType, bool knownBase64) {
    const Body body = bodyFor(model, image, mediaType, knownBase64);
    Http::Request request;
    request.url = endpoint();
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    request.bodyParts = body.parts;
    request.idleTimeout = 25s;
    const Http::Response response = Http::send(request, stop);
    return parseReply(response.status, response.body);
}

namespace {
// Plain read() calls, because a stream opens a folder without complaint and
// then reads it as empty, which would send an empty image instead of failing.
std::string readWhole(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count > 0) {
            content.append(buffer, static_cast<size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(file);
            throw std::system_error(error, std::generic_category(), "cannot read " + path);
        }
    }
    ::close(file);
    return content;
}

std::string base64(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text(encoded);
    g_free(encoded);
    return text;
}
}  // namespace

std::pair<Reading, std::string> read(platform::Services& platform, const std::string& png, std::stop_token stop) {
    const auto key = AI::key(platform);
    if (!key) throw Fail("No OpenAI key");
    return readWithKey(*key, png, stop);
}

std::pair<Reading, std::string> readWithKey(const std::string& key, const std::string& png, std::stop_token stop) {
    return readImage(base64(readWhole(png)), "image/png", key, stop, true);
}

std::pair<Reading, std::string> readImage(std::string_view image, std::string_view mediaType, const std::string& key,
                                          std::stop_token stop, bool knownBase64) {
    std::vector<std::chrono::milliseconds> delays;
    for (const Model& model : models()) delays.push_back(model.delay);
    auto winner = race(
        delays,
        [&](std::stop_token own, std::size_t row) -> std::optional<std::pair<Reading, std::string>> {
            const Model* model = &models()[row];
            try {
                return std::pair{once(*model, image, key, own, mediaType, knownBase64), model->name};
            } catch (const Cancelled&) {
                return std::nullopt;
            } catch (const std::exception& error) {
                // The JSON parser's message quotes the bytes it stopped at,
                // which may be broken UTF-8; the log must stay UTF-8 text.
                const std::string description = fullDescription(error);
                log("ai " + model->name + " failed: " + Http::bodyExcerpt(description, description.size()));
                return std::nullopt;
            }
        },
        stop);
    if (!winner) throw Fail("OpenAI didn't answer");
    return std::move(*winner);
}

}  // namespace zelko::AI
