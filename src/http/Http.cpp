#include "http/Http.h"
#include "base/Clock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <unicode/unistr.h>

namespace zelko::Http {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks share with the loop that drives the transfer. All of it
// is touched on the calling thread only: libcurl runs the callbacks from
// inside curl_multi_perform.
struct Transfer {
    Transfer(const Request& request, std::stop_token stop) : request(request), stop(std::move(stop)) {
        if (!request.body.empty()) parts.assign(1, request.body);
        else parts.assign(request.bodyParts.begin(), request.bodyParts.end());
        for (const std::string_view part : parts) bodySize += part.size();
    }

    const Request& request;
    std::stop_token stop;
    // The request's body, whichever way it was given.
    std::vector<std::string_view> parts;
    std::size_t bodySize = 0;
    // How far the body has been handed over: the part, and the bytes of it.
    std::size_t part = 0;
    std::size_t partSent = 0;
    std::string body;
    Clock::time_point lastActivity = Clock::now();
    enum class Abort { None, Cancelled, TooLarge } abort = Abort::None;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    transfer.lastActivity = Clock::now();
    if (transfer.stop.stop_requested()) {
        transfer.abort = Transfer::Abort::Cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    if (transfer.body.size() + bytes > transfer.request.maxResponseBytes) {
        transfer.abort = Transfer::Abort::TooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Header lines are data arriving too: a server that answers with headers and
// then thinks for a while has not gone silent until the time-out after them.
size_t receiveHeader(char*, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->lastActivity = Clock::now();
    return size * count;
}

// The body is handed over piece by piece rather than as CURLOPT_POSTFIELDS so
// that sending a large body also counts as activity for the idle time-out.
size_t supplyBody(char* buffer, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    size_t written = 0;
    while (written < size * count && transfer.part < transfer.parts.size()) {
        const std::string_view part = transfer.parts[transfer.part];
        const size_t bytes = std::min(size * count - written, part.size() - transfer.partSent);
        std::memcpy(buffer + written, part.data() + transfer.partSent, bytes);
        written += bytes;
        transfer.partSent += bytes;
        if (transfer.partSent == part.size()) {
            ++transfer.part;
            transfer.partSent = 0;
        }
    }
    transfer.lastActivity = Clock::now();
    return written;
}

// libcurl rewinds the body when it must send it again (a redirect, a retried
// connection).
int rewindBody(void* context, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > transfer.bodySize)
        return CURL_SEEKFUNC_CANTSEEK;
    auto left = static_cast<size_t>(offset);
    transfer.part = 0;
    while (transfer.part < transfer.parts.size() && left >= transfer.parts[transfer.part].size())
        left -= transfer.parts[transfer.part++].size();
    transfer.partSent = left;
    return CURL_SEEKFUNC_OK;
}

bool sameName(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool callerSets(const Request& request, const char* name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return sameName(header.first, name); });
}

bool sendsBody(const Request& request) {
    return request.method == "POST" || (request.method != "GET" && (!request.body.empty() || !request.bodyParts.empty()));
}

std::string idleText(std::chrono::milliseconds idle) {
    char text[32];
    if (idle.count() % 1000 == 0) std::snprintf(text, sizeof text, "%llds", static_cast<long long>(idle.count() / 1000));
    else return zelko::Clock::seconds(idle);
    return text;
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl wants an easy handle taken out of its multi handle before either is
// cleaned up; this also happens when the loop in send() throws.
struct Attachment {
    CURLM* multi;
    CURL* easy;
    ~Attachment() { curl_multi_remove_handle(multi, easy); }
};

using Headers = std::unique_ptr<curl_slist, ListCleanup>;

void addHeader(Headers& list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) throw Error("out of memory");
    (void)list.release();
    list.reset(longer);
}

// Only the caller's headers go out. libcurl would add "Accept: */*", and
// "Expect: 100-continue" before a large body (a round trip some servers never
// answer); a header named with nothing after the colon removes its default.
Headers headerList(const Request& request) {
    Headers list;
    for (const auto& [name, value] : request.headers)
        addHeader(list, value.empty() ? name + ";" : name + ": " + value);
    if (!callerSets(request, "Accept")) addHeader(list, "Accept:");
    if (!callerSets(request, "Expect")) addHeader(list, "Expect:");
    if (sendsBody(request) && !callerSets(request, "Content-Type")) addHeader(list, "Content-Type:");
    return list;
}

void setMethod(CURL* easy, const Transfer& transfer) {
    const Request& request = transfer.request;
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (sendsBody(request)) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.bodySize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, supplyBody);
        // A picture goes out in a few large writes rather than many of
        // libcurl's default 64 KB.
        if (transfer.bodySize > 64 * 1024)
            curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE,
                             static_cast<long>(std::min<std::size_t>(transfer.bodySize, 512 * 1024)));
    }
}

void configure(CURL* easy, Transfer& transfer, const curl_slist* headers, char* errorText) {
    const Request& request = transfer.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Threads must never get SIGALRM from libcurl's resolver time-outs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A cancelled request must not wait for a host name lookup still running
    // in libcurl's resolver thread; that thread then cleans up after itself.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    // libcurl's low-speed check averages over a window and fires late, so the
    // loop in send() enforces the idle time-out itself; this is only a
    // backstop, far enough out never to end a transfer that the loop keeps.
    const auto idleSeconds = std::chrono::ceil<std::chrono::seconds>(request.idleTimeout).count();
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<long long>(3 * idleSeconds, 10)));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, rewindBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    setMethod(easy, transfer);
}

Response finish(CURL* easy, Transfer& transfer) {
    Response response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    const char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
    response.body = std::move(transfer.body);
    return response;
}

[[noreturn]] void fail(const Transfer& transfer, CURLcode result, const char* errorText) {
    switch (transfer.abort) {
    case Transfer::Abort::Cancelled: throw Cancelled();
    case Transfer::Abort::TooLarge:
        throw Error("reply larger than " + std::to_string(transfer.request.maxResponseBytes) + " bytes");
    case Transfer::Abort::None: break;
    }
    throw Error(errorText[0] ? errorText : curl_easy_strerror(result));
}

// The connections kept for later requests once keepConnections() is called:
// a libcurl share of its connection cache, locked for each thread's use.
class ConnectionCache {
public:
    ConnectionCache() : share_(curl_share_init()) {
        if (!share_) throw Error("out of memory");
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
            throw Error("this libcurl cannot keep connections");
    }
    CURLSH* share() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<ConnectionCache*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<ConnectionCache*>(self)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        return static_cast<std::size_t>(data) < lockCount ? static_cast<std::size_t>(data) : 0;
    }
    static constexpr std::size_t lockCount = CURL_LOCK_DATA_LAST;
    CURLSH* share_;
    std::mutex mutexes_[lockCount];
};

// Set once, before the requests that use it; never destroyed, since
// requests on other threads may still run while the process exits.
std::atomic<ConnectionCache*> kept{nullptr};

struct Handles {
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<CURLM, MultiCleanup> multi;
};

// Once connections are kept, each thread also keeps its handles for its
// next request: making them costs a socket pair and several allocations,
// and a reset handle carries nothing but the connections over.
Handles& threadHandles() {
    thread_local Handles handles;
    return handles;
}

}  // namespace

void keepConnections() {
    globalInit();
    static std::once_flag once;
    std::call_once(once, [] { kept.store(new ConnectionCache()); });
}

void globalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) throw Error(curl_easy_strerror(result));
}

Response send(const Request& request, std::stop_token stop) {
    globalInit();
    if (stop.stop_requested()) throw Cancelled();

    // What the handle points at is declared first, so that it outlives the
    // handles.
    Transfer transfer(request, stop);
    char errorText[CURL_ERROR_SIZE] = {};
    const Headers headers = headerList(request);
    const ConnectionCache* cache = kept.load();
    Handles fresh;
    Handles& handles = cache ? threadHandles() : fresh;
    if (!handles.easy) handles.easy.reset(curl_easy_init());
    if (!handles.multi) {
        handles.multi.reset(curl_multi_init());
        // A multi handle keeps four connections per easy handle it holds,
        // and closes the oldest past that, even in a cache that many
        // threads share: room for as many as the threads have open at once.
        if (handles.multi && cache) curl_multi_setopt(handles.multi.get(), CURLMOPT_MAXCONNECTS, 256L);
    }
    if (!handles.easy || !handles.multi) throw Error("out of memory");
    CURL* const easy = handles.easy.get();
    CURLM* const multi = handles.multi.get();
    configure(easy, transfer, headers.get(), errorText);
    if (cache) curl_easy_setopt(easy, CURLOPT_SHARE, cache->share());

    // A kept handle forgets this request's options, which point into this
    // frame, once it is out of the multi handle.
    const struct Forgetting {
        CURL* easy;
        bool kept;
        ~Forgetting() {
            if (kept) curl_easy_reset(easy);
        }
    } forgetting{easy, cache != nullptr};
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw Error("cannot start the request");
    const Attachment attachment{multi, easy};
    // Declared after the handles, so it is gone before they are cleaned up.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    transfer.lastActivity = Clock::now();
    for (;;) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) throw Error(curl_multi_strerror(performed));
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            if (message->data.result != CURLE_OK) fail(transfer, message->data.result, errorText);
            return finish(easy, transfer);
        }
        if (stop.stop_requested()) throw Cancelled();
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.lastActivity);
        if (silent >= request.idleTimeout) throw Error("timed out: no data for " + idleText(request.idleTimeout));
        // libcurl returns sooner when its own timers are due; the extra
        // millisecond keeps the loop from waking just before the deadline.
        const auto wait = std::min<long long>((request.idleTimeout - silent).count() + 1, 60'000);
        const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        if (polled != CURLM_OK) throw Error(curl_multi_strerror(polled));
    }
}

std::string bodyExcerpt(const std::string& body, std::size_t bytes) {
    const std::size_t length = std::min({bytes, body.size(), std::size_t{INT32_MAX}});
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(body.data(), static_cast<int32_t>(length))).toUTF8String(text);
    return text;
}

}  // namespace zelko::Http
