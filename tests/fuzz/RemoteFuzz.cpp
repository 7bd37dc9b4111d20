// Feeds "<status>\n<body>" to the translation server's reply handling:
// Remote::Answer::decode on the body and Remote::interpret on both. The two
// must agree: interpret gives a Reading exactly when the body decodes to
// "ok": true with a reading, and that reading.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzInput.h"
#include "base/Fail.h"
#include "readers/Remote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    const fuzz::Reply reply = fuzz::reply(data, size);
    std::optional<Remote::Answer> answer;
    try {
        answer = Remote::Answer::decode(reply.body);
    } catch (const DecodingError&) {
    }
    const bool readable = answer && answer->ok && answer->reading;
    try {
        const Reading reading = Remote::interpret(reply.status, reply.body);
        fuzz::require(readable, "interpret() gives a Reading only for an ok answer with one");
        fuzz::require(reading == *answer->reading, "interpret() gives the answer's Reading");
    } catch (const Fail& failure) {
        fuzz::require(!readable, "interpret() fails only when the answer has no Reading to give");
        if (answer && answer->message) fuzz::require(failure.text() == *answer->message, "the server's message is shown as it is");
    }
    return 0;
}
