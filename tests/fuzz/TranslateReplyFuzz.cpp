// Feeds "<status>\n<body>" to Translator::parseReply, the web-translate
// reply reader. Only Fail may come out, and only 200 replies succeed.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "base/Fail.h"
#include "translate/Translator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    // An input whose first line is no number gets status 0, so parseReply must throw for it
    // however good the body is.
    const fuzz::Reply reply = fuzz::reply(data, size);
    try {
        const Translator::Result result = Translator::parseReply(reply.status, reply.body);
        // A broken check aborts instead of throwing, so the catch below cannot swallow it.
        fuzz::require(reply.status == 200, "only a 200 reply gives a translation");
        fuzz::require(fuzz::validUtf8(result.english), "the translation is UTF-8");
        // front() and back() are undefined on an empty string, so emptiness is tested first.
        fuzz::require(result.english.empty() || (result.english.front() != ' ' && result.english.back() != ' ' &&
                                                  result.english.front() != '\n' && result.english.back() != '\n'),
                      "the translation is trimmed");
    } catch (const Fail& failure) {
        fuzz::require(fuzz::validUtf8(failure.text()), "the Fail's text is UTF-8");
    }
    return 0;
}
