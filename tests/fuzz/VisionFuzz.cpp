// Feeds "<status>\n<body>" to AI::parseReply, the OpenAI chat-completions
// reply reader. It may throw Fail, the JSON parser's errors (malformed or too
// deeply nested) or DecodingError; any status but 200 must be a Fail naming
// that status.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "readers/Vision.h"
#include "FuzzInput.h"
#include "base/Fail.h"
#include "base/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const fuzz::Reply reply = fuzz::reply(data, size);
    try {
        AI::parseReply(reply.status, reply.body);
        fuzz::require(reply.status == 200, "only a 200 reply gives a Reading");
    } catch (const Fail& failure) {
        const std::string start = "HTTP " + std::to_string(reply.status) + ": ";
        fuzz::require(failure.text().compare(0, start.size(), start) == 0, "the Fail starts with the status");
        fuzz::require(fuzz::validUtf8(failure.text()), "the Fail's text is UTF-8");
    } catch (const nlohmann::json::exception&) {
        fuzz::require(reply.status == 200, "only a 200 reply is parsed as JSON");
    } catch (const Json::TooDeep&) {
        fuzz::require(reply.status == 200, "only a 200 reply is parsed as JSON");
    } catch (const DecodingError&) {
        fuzz::require(reply.status == 200, "only a 200 reply is decoded");
    }
    return 0;
}
