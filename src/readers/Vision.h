#pragma once
// The vision-model reader: the snap goes, as its own PNG, to OpenAI's chat
// completions with a fixed instruction and a strict JSON schema, and comes
// back as a Reading. Two models race; the first good answer wins.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reading/Reading.h"
#include "platform/Services.h"

namespace zelko::AI {

struct Model {
    std::string name;
    std::optional<std::string> effort;
    std::chrono::milliseconds delay;
};

// The attempts, in order: each starts its delay after the race begins.
const std::vector<Model>& models();

// The instruction sent as the system message.
const std::string& instruction();
// The start of every request body: the opening brace and the whole
// "response_format" member, ending in ", ".
const std::string& bodyPrefix();
// The whole request body for one attempt; image is the picture in base64,
// of the given media type.
std::string requestBody(const Model& model, std::string_view image, std::string_view mediaType = "image/png");

// $OPENAI_BASE_URL (as OpenAI's client libraries read it) or OpenAI's API,
// followed by "/chat/completions".
std::string endpoint();

// The Reading in a chat-completions reply. Throws Fail("HTTP <status>: <the
// first 200 bytes>") when the status is not 200 or the content is missing,
// the JSON parser's error (Json::TooDeep past 512 levels of nesting) or
// Reading's decoding error otherwise.
Reading parseReply(long status, const std::string& body);

// One attempt. Throws as parseReply, Http::Error, or Cancelled. The body is
// requestBody()'s; `knownBase64` says the caller has made sure that the
// picture is standard base64 (letters and final padding only), so that it
// goes into the body without being looked at again.
Reading once(const Model& model, std::string_view image, const std::string& key, std::stop_token stop,
             std::string_view mediaType = "image/png", bool knownBase64 = false);

// The race of every model on a picture already in base64, with a given key:
// the reading and the model that made it. Throws Fail("OpenAI didn't answer")
// when every attempt failed (each failure is logged), or Cancelled.
std::pair<Reading, std::string> readImage(std::string_view image, std::string_view mediaType, const std::string& key,
                                          std::stop_token stop = {}, bool knownBase64 = false);

// The reading and the name of the model that made it. Throws Fail("No OpenAI
// key"), the file's error, Fail("OpenAI didn't answer") when every attempt
// failed (each failure is logged), or Cancelled.
std::pair<Reading, std::string> read(platform::Services& platform, const std::string& png, std::stop_token stop = {});
// The same with a key the caller has looked up (AI::key).
std::pair<Reading, std::string> readWithKey(const std::string& key, const std::string& png, std::stop_token stop = {});

}  // namespace zelko::AI
