#include "Reader.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <uuid/uuid.h>
#include <vips/vips8>

#include "readers/Vision.h"
#include "AccessLog.h"
#include "layout/Layout.h"
#include "Messages.h"
#include "base/Cancelled.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"
#include "translate/Translator.h"
#include "vips/Vips.h"
#include "base/Workers.h"
#include "reading/TextReading.h"

namespace zelko::Server::Reader {

namespace {
std::string temporaryPath() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return (folder / (std::string("zelko-server-") + text + ".jpg")).string();
}

int widthOf(const std::string& jpeg) {
    Vips::start();
    try {
        // Only the header is read here.
        const vips::VImage image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
        return image.width();
    } catch (const vips::VError&) {
        return 0;
    }
}

Result freeReader(const Request::Snap& snap, std::stop_token stop) {
    if (!OCR::available()) throw Fail(Messages::failed);
    const std::string path = temporaryPath();
    const PrivateFile::Removal removal(path);
    const std::string jpeg = Request::jpeg(snap);
    PrivateFile::write(path, std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
    const double scale = pixelsPerPoint(widthOf(jpeg));
    // A chat comes back one bubble per message, from its layout alone; any
    // other snap as the client's own free reader would read it.
    if (std::optional<Reading> chat = Layout::readChat(path, scale, stop)) {
        AccessLog::event("free reader: a chat of " + std::to_string(chat->items.size()) + " messages");
        return {std::move(*chat), Source::layout};
    }
    Reading reading = TextReading::of(OCR::read(path, scale), [&](const std::string& text) {
        try {
            return Translator::toEnglish(text, stop).english;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            AccessLog::event(std::string("free reader: translation failed: ") + error.what());
            throw Fail(Messages::failed);
        }
    });
    return {std::move(reading), Source::free};
}
}  // namespace

namespace {
// Requests stop on a source when a moment comes, unless it is destroyed
// first or the outer token asks for the stop before. The moment is one of
// the kept workers' alarms, so a reading that ends in time costs no thread;
// the source is shared with the alarm, which may come due as the deadline
// goes.
class Deadline {
public:
    Deadline(std::chrono::steady_clock::duration limit, std::stop_token outer)
        : source_(std::make_shared<std::stop_source>()),
          forward_(outer, [source = source_] { source->request_stop(); }),
          ticket_(Workers::later(limit, [source = source_] { source->request_stop(); })) {}
    ~Deadline() { Workers::cancel(ticket_); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    std::stop_token token() const { return source_->get_token(); }

private:
    std::shared_ptr<std::stop_source> source_;
    std::stop_callback<std::function<void()>> forward_;
    Workers::Ticket ticket_;
};
}  // namespace

const char* sourceName(Source source) {
    switch (source) {
    case Source::model: return "model";
    case Source::layout: return "layout";
    case Source::free: return "free";
    }
    return "unknown";
}

double pixelsPerPoint(int width) { return width > 0 && width < 1200 ? 1.0 : 2.0; }

bool ready(const std::optional<std::string>& key) { return key.has_value() || OCR::available(); }

Result read(const Request::Snap& snap, const std::optional<std::string>& key, std::chrono::milliseconds modelTime,
            std::stop_token stop) {
    if (key) {
        // The client waits 30 seconds for its answer: a model that hangs
        // must leave the free reader time to answer in its place.
        const Deadline deadline(modelTime, stop);
        // The picture was checked as base64 when the request was decoded.
        try {
            return {AI::readImage(snap.image(), "image/jpeg", *key, deadline.token(), true).first, Source::model};
        } catch (const Cancelled&) {
            if (stop.stop_requested()) throw;
            AccessLog::event("vision reader took too long, using the free reader");
        } catch (const std::exception& error) {
            // The vision reader's own lines name each failed attempt; this
            // one says the free reader takes over.
            AccessLog::event(std::string("vision reader failed, using the free reader: ") + error.what());
        }
    }
    try {
        return freeReader(snap, stop);
    } catch (const Fail&) {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        AccessLog::event(std::string("free reader failed: ") + error.what());
        throw Fail(Messages::failed);
    }
}

}  // namespace zelko::Server::Reader
