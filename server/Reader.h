#pragma once
// How the server reads a snap: the vision model with the server's own key
// (at OPENAI_BASE_URL, so any compatible service can stand behind it), and
// the free reader (OCR, then the web translator) when there is no key or the
// model failed. The caller never learns which one answered.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

#include "reading/Reading.h"
#include "Request.h"

namespace zelko::Server::Reader {

// Which reader made a reading, for the operators' log and figures only:
// the client is never told.
enum class Source {
    model,   // the vision model
    layout,  // the free reader's chat layout, without a model
    free,    // the free reader's plain OCR and web translation
};
inline constexpr std::size_t sourceCount = 3;
const char* sourceName(Source source);

struct Result {
    Reading reading;
    Source source = Source::model;
};

// The snap's Reading and the reader that made it. The vision model gets
// `modelTime`; after that, or after its failure, the free reader takes over.
// Throws Fail with words for the person at the screen when no reader could
// read it, Cancelled when `stop` is requested.
Result read(const Request::Snap& snap, const std::optional<std::string>& key, std::chrono::milliseconds modelTime,
            std::stop_token stop = {});

// Whether a reading can be made at all: a key, or the free reader's engine
// with its Hebrew data.
bool ready(const std::optional<std::string>& key);

// The pixels-per-point the free reader assumes for a picture this wide:
// narrow snaps come from ordinary screens and are enlarged before OCR, as
// the desktop program enlarges them.
double pixelsPerPoint(int width);

}  // namespace zelko::Server::Reader
