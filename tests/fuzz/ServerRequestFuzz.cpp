// Feeds any bytes to the server's request decoder, which reads bodies from
// anyone on the internet. Only a Fail may come out, and it must be one of the
// server's sentences; what decodes must be a JPEG from a UUID device, and
// the picture's base64 must be the exact text that arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "Messages.h"
#include "base/Fail.h"
#include "Request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelko;
    using namespace zelko::Server;
    const std::string body = fuzz::text(data, size);
    try {
        const Request::Snap snap = Request::decode(body);
        fuzz::require(Request::isUuid(snap.device), "the device is a UUID");
        fuzz::require(snap.device.find_first_of("ABCDEF") == std::string::npos, "the device is in lower case");
        fuzz::require(Request::looksLikeJpeg(Request::jpeg(snap)), "the picture starts like a JPEG");
        fuzz::require(Request::base64(snap.image()).has_value(), "the picture is base64");
        const Request::Snap handedOver = Request::decode(Request::Bytes(body.begin(), body.end()));
        fuzz::require(handedOver.image() == snap.image() && handedOver.device == snap.device,
                      "a body handed over decodes to the same snap");
        // Noted in pieces as the server receives it, it still does.
        Request::NonLetters noted;
        for (std::size_t at = 0; at < body.size(); at += 1000)
            noted.note(std::string_view(body).substr(0, std::min(body.size(), at + 1000)), at);
        const Request::Snap noting = Request::decode(Request::Bytes(body.begin(), body.end()), &noted);
        fuzz::require(noting.image() == snap.image() && noting.device == snap.device,
                      "a body noted as it arrived decodes to the same snap");
    } catch (const Fail& refusal) {
        const std::string text = refusal.text();
        fuzz::require(text == Messages::unreadable || text == Messages::notJpeg || text == Messages::badDevice,
                      "a refusal is one of the server's sentences");
    }
    // The check without decoding agrees with the decoder; whatever base64
    // decodes must encode to a text of the same length.
    fuzz::require(Request::isBase64(body) == Request::base64(body).has_value(), "the base64 check agrees");
    if (const auto bytes = Request::base64(body))
        fuzz::require((bytes->size() + 2) / 3 * 4 == body.size(), "decoded base64 has the length its text promises");
    return 0;
}
