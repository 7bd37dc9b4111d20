/*
 * Turns the command line into Options and a Redis URL into its parts, throwing Fail at the first
 * thing that doesn't fit. Arguments are read once from left to right; those that take a value are
 * looked up in a table of setters, and numbers pass through one range check. A repeated option
 * replaces its earlier value, except --trust-proxy, which adds to a list. --help and --version
 * only set flags, so a bad argument after them still throws.
 */
#include "Options.h"

#include <charconv>
#include <functional>
#include <map>

#include "base/Fail.h"

namespace zelko::Server {

namespace {
// Accepts the text only if all of it is a number in range. "30s" stops the conversion before the
// end, an empty text or a leading space or plus gives an error, and so does a value too big for
// the type. For unsigned types a minus sign is an error as well, so -1 can't wrap round to a huge
// number.
template <typename Number>
Number number(const std::string& option, const std::string& text, Number smallest, Number largest) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < smallest || value > largest)
        throw Fail(option + " wants a whole number from " + std::to_string(smallest) + " to " + std::to_string(largest) +
                   ", not \"" + text + "\"");
    return value;
}

void listen(Options& options, const std::string& text) {
    // [v6 address]:port or host:port.
    const size_t colon = text.rfind(':');
    // Splitting at the last colon keeps the colons of a v6 address in the host. A colon in first
    // place would mean an empty host and is refused.
    if (colon == std::string::npos || colon == 0) throw Fail("--listen wants HOST:PORT, not \"" + text + "\"");
    std::string host = text.substr(0, colon);
    // The brackets only mark off the address in the option; the call that parses the host when the
    // server starts listening wants it bare.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    options.host = host;
    options.port = number<unsigned short>("--listen", text.substr(colon + 1), 0, 65535);
}
}  // namespace

const std::string& usage() {
    // The defaults quoted here are written by hand and repeat the initial values in Options, so a
    // change to one needs the other: 8388608 is the 8 * 1024 * 1024 of maxBody.
    static const std::string text =
        "usage: zelko-server [options]\n"
        "  --listen HOST:PORT      address to answer on (default 127.0.0.1:8080; port 0 picks a free one)\n"
        "  --daily N               snaps per device per day, UTC (default 30; 0: no limit)\n"
        "  --rate N                requests per client address per minute (default 60; 0: no limit)\n"
        "  --in-flight N           readings at once (default 4)\n"
        "  --queue N               requests that may wait for a reading (default 16)\n"
        "  --max-body BYTES        largest request body (default 8388608)\n"
        "  --redis URL             keep the counters in Redis: redis://HOST:PORT[/DB] or unix:///PATH\n"
        "  --key-file PATH         the OpenAI key (else $OPENAI_API_KEY; with neither, the free reader alone)\n"
        "  --free-only             when the key file is missing or empty, read with the free reader alone\n"
        "                          instead of refusing to start\n"
        "  --trust-proxy ADDRESS   take the client's address from X-Forwarded-For on requests from ADDRESS\n"
        "  --header-timeout S      seconds allowed for a request's headers (default 10)\n"
        "  --body-timeout S        seconds allowed for a request's body (default 30)\n"
        "  --idle-timeout S        seconds an idle kept-alive connection stays open (default 30)\n"
        "  --model-time S          seconds the vision model may take before the free reader takes over (default 15)\n"
        "  --drain S               seconds to finish work in flight after SIGTERM (default 25)\n"
        "  --io-threads N          threads that serve connections (default 1)\n"
        "  --help                  print this and exit\n"
        "  --version               print the version and exit\n";
    return text;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    using Setter = std::function<void(const std::string&)>;
    // The setters hold a reference to the local options, so the table must not outlive this call.
    const std::map<std::string, Setter> valued = {
        {"--listen", [&](const std::string& text) { listen(options, text); }},
        {"--daily", [&](const std::string& text) { options.daily = number<long>("--daily", text, 0, 1'000'000); }},
        {"--rate", [&](const std::string& text) { options.rate = number<long>("--rate", text, 0, 1'000'000); }},
        {"--in-flight", [&](const std::string& text) { options.inFlight = number<size_t>("--in-flight", text, 1, 1024); }},
        {"--queue", [&](const std::string& text) { options.queue = number<size_t>("--queue", text, 0, 100'000); }},
        {"--max-body",
         [&](const std::string& text) { options.maxBody = number<size_t>("--max-body", text, 1024, 64 * 1024 * 1024); }},
        {"--redis",
         [&](const std::string& text) {
             // The parts are thrown away: the call is made so that a malformed URL fails while the
             // command line is read. The text itself is what is kept.
             parseRedisUrl(text);
             options.redis = text;
         }},
        {"--key-file", [&](const std::string& text) { options.keyFile = text; }},
        {"--trust-proxy", [&](const std::string& text) { options.trustedProxies.push_back(text); }},
        {"--header-timeout",
         [&](const std::string& text) { options.headerTime = std::chrono::seconds(number<int>("--header-timeout", text, 1, 3600)); }},
        {"--body-timeout",
         [&](const std::string& text) { options.bodyTime = std::chrono::seconds(number<int>("--body-timeout", text, 1, 3600)); }},
        {"--idle-timeout",
         [&](const std::string& text) { options.idleTime = std::chrono::seconds(number<int>("--idle-timeout", text, 1, 3600)); }},
        {"--model-time",
         [&](const std::string& text) { options.modelTime = std::chrono::seconds(number<int>("--model-time", text, 1, 600)); }},
        {"--drain", [&](const std::string& text) { options.drainTime = std::chrono::seconds(number<int>("--drain", text, 0, 3600)); }},
        {"--io-threads", [&](const std::string& text) { options.ioThreads = number<size_t>("--io-threads", text, 1, 64); }},
    };
    for (size_t at = 0; at < arguments.size(); ++at) {
        std::string name = arguments[at];
        std::optional<std::string> value;
        // Only the first equals sign splits, so a value may contain more of them: "--key-file=a=b"
        // names the file "a=b".
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--free-only") {
            options.freeOnly = true;
        } else if (const auto setter = valued.find(name); setter != valued.end()) {
            if (!value) {
                if (at + 1 == arguments.size()) throw Fail(name + " wants a value");
                // Steps over the value so that the loop doesn't read it as an option. Whatever
                // comes next is taken, even if it starts with dashes: "--rate --daily" fails
                // because "--daily" is no number.
                value = arguments[++at];
            }
            setter->second(*value);
        } else {
            // Arguments without dashes end here too, as the server takes no positional ones.
            throw Fail("unknown option \"" + name + "\" (see --help)");
        }
    }
    return options;
}

RedisAddress parseRedisUrl(const std::string& url) {
    RedisAddress address;
    const std::string unix = "unix://";
    const std::string tcp = "redis://";
    if (url.rfind(unix, 0) == 0) {
        address.socket = url.substr(unix.size());
        if (address.socket.empty() || address.socket.front() != '/')
            throw Fail("--redis wants unix:///absolute/path, not \"" + url + "\"");
        return address;
    }
    if (url.rfind(tcp, 0) != 0) throw Fail("--redis wants redis://HOST:PORT[/DB] or unix:///PATH, not \"" + url + "\"");
    std::string rest = url.substr(tcp.size());
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        const std::string database = rest.substr(slash + 1);
        // A bare slash at the end is allowed and leaves database 0.
        if (!database.empty()) address.database = number<int>("--redis database", database, 0, 1024);
        rest = rest.substr(0, slash);
    }
    // The message leaves the URL out, because what stands before the @ may be a password and would
    // end up wherever the error is printed.
    if (rest.find('@') != std::string::npos)
        throw Fail("--redis: put no password in the URL; use a Unix socket or a network only the servers reach");
    // A bracketed host is cut out first, so that the colons inside it aren't taken for the one
    // before the port.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) throw Fail("--redis: unclosed [ in \"" + url + "\"");
        address.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw Fail("--redis: bad port in \"" + url + "\"");
            address.port = number<int>("--redis port", rest.substr(1), 1, 65535);
        }
    } else if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        // Splits at the first colon, so a v6 address without brackets leaves further colons in the
        // port text and is refused as a number.
        address.host = rest.substr(0, colon);
        address.port = number<int>("--redis port", rest.substr(colon + 1), 1, 65535);
    } else {
        address.host = rest;
    }
    // Catches every form that names no host: nothing after the scheme, a port alone, or empty
    // brackets.
    if (address.host.empty()) throw Fail("--redis: no host in \"" + url + "\"");
    return address;
}

}  // namespace zelko::Server
