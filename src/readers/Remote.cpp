/*
 * Posts one snap to the translation server and turns the reply into a Reading or a thrown error.
 * readAs() puts the re-encoded image and the device identifier into a JSON body, sends it and
 * passes status and body to interpret(), which relies on Answer::decode for the form of the reply.
 * read() only adds the lookup of the identifier.
 */
#include "readers/Remote.h"

#include <cstdlib>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "base/Fail.h"
#include "http/Http.h"
#include "base/Json.h"
#include "base/Names.h"
#include "key/Device.h"
#include "readers/Snapshot.h"

namespace zelko::Remote {

using nlohmann::json;

Answer Answer::decode(std::string_view text) {
    const json document = Json::parseOrDiscard(text);
    if (document.is_discarded()) throw DecodingError("the data is not valid JSON");
    if (!document.is_object()) throw DecodingError("the top-level value is not an object");
    Answer answer;
    const auto ok = document.find("ok");
    if (ok == document.end() || !ok->is_boolean()) throw DecodingError("key \"ok\" is missing or not a boolean");
    answer.ok = ok->get<bool>();
    // A null counts as missing, so {"ok": true, "reading": null} decodes without error and leaves
    // the choice to interpret().
    if (const auto reading = document.find("reading"); reading != document.end() && !reading->is_null())
        answer.reading = Reading::fromJson(*reading);
    if (const auto message = document.find("message"); message != document.end() && !message->is_null()) {
        if (!message->is_string()) throw DecodingError("key \"message\" is not a string");
        answer.message = message->get<std::string>();
    }
    return answer;
}

std::string endpoint() {
    if (const char* value = std::getenv(Names::Environment::endpoint)) return value;
    return ZELKO_SERVER_URL;
}

std::string userAgent(std::string_view version) {
    return "Zelko/" + (version.empty() ? std::string("dev") : std::string(version));
}

// The body decides, not the status: a 500 with {"ok": false, "message": "Busy"} throws "Busy",
// while a 502 with an HTML page fails to decode and gives the text with "HTTP 502".
Reading interpret(long status, std::string_view body) {
    Answer answer;
    try {
        answer = Answer::decode(body);
    } catch (const DecodingError&) {
        throw Fail("Couldn't reach Zelko's server (HTTP " + std::to_string(status) +
                   "). Check your internet and try again.");
    }
    // Both are needed: a reading sent with a false "ok" is ignored, and a true "ok" without one
    // falls through to the message or the general text.
    if (answer.ok && answer.reading) return *answer.reading;
    if (answer.message) throw Fail(*answer.message);
    throw Fail("Couldn't translate that snap. Try again in a moment.");
}

Reading read(platform::Services& platform, const std::string& png, std::stop_token stop) {
    return readAs(Device::identifier(platform), png, stop);
}

Reading readAs(const std::string& device, const std::string& png, std::stop_token stop) {
    const std::string jpeg = Snapshot::jpeg(png, 2000, 0.85);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    const json body = {{"image", encoded}, {"type", "image/jpeg"}, {"device", device}};
    // The JSON value holds its own copy of the text, so GLib's buffer can go now, but not before
    // body is built.
    g_free(encoded);

    Http::Request request;
    request.url = endpoint();
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", userAgent(ZELKO_VERSION)}};
    request.body = body.dump();
    request.idleTimeout = std::chrono::seconds(30);
    const Http::Response response = Http::send(request, stop);
    return interpret(response.status, response.body);
}

}  // namespace zelko::Remote
