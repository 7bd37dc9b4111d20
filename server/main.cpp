// zelko-server: answers the desktop program's snaps at POST /api/zelko.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AccessLog.h"
#include "Counters.h"
#include "Key.h"
#include "Options.h"
#include "base/Fail.h"
#include "http/Http.h"
#include "Reader.h"
#include "Server.h"

int main(int argc, char** argv) {
    using namespace zelko;
    using namespace zelko::Server;
    std::signal(SIGPIPE, SIG_IGN);
    // Every request moves a few hundred kilobytes through several buffers.
    // Left to itself, the allocator maps each of them fresh and unmaps it
    // after, and the page faults of touching new pages cost more than all
    // the parsing; kept in the heap, they are reused from one request to the
    // next.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    try {
        const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::puts("zelko-server " ZELKO_VERSION);
            return 0;
        }
        Http::globalInit();
        // Every reading goes to the same model host: its connection is kept
        // from one reading to the next.
        Http::keepConnections();
        const auto key = Key::load(options.keyFile, options.freeOnly);
        if (!key) AccessLog::event("no OpenAI key: every snap goes to the free reader");
        if (!Reader::ready(key)) AccessLog::event("no reader: neither a key nor the free reader's OCR engine with its Hebrew data");

        std::unique_ptr<Counters> counters;
        if (options.redis) {
            // The URL names no password (the options refuse one), so it may
            // be logged.
            const std::string url = *options.redis;
            counters = std::make_unique<RedisCounters>(url, [url](const std::string& problem) {
                AccessLog::event("redis at " + url + " failed, letting requests through uncounted for a second: " + problem);
            });
            if (!counters->reachable()) AccessLog::event("redis at " + url + " does not answer yet; requests go uncounted until it does");
        } else {
            counters = std::make_unique<LocalCounters>();
        }
        zelko::Server::Server server(options, key, std::move(counters));
        AccessLog::event("listening on " + options.host + ":" + std::to_string(server.port()));
        server.run();
        return 0;
    } catch (const Fail& fail) {
        std::fprintf(stderr, "zelko-server: %s\n", fail.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zelko-server: %s\n", error.what());
        return 1;
    }
}
