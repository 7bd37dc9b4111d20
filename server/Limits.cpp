/*
 * Names the counter a request belongs to and picks the address a client is counted by. Nothing is
 * stored here and the time is passed in: requests with equal keys share a count, and a new day or
 * minute starts afresh simply because its key differs.
 */
#include "Limits.h"

#include <algorithm>

#include "base/Clock.h"

namespace zelko::Server::Limits {

std::string dailyKey(const std::string& device, std::chrono::system_clock::time_point now) {
    return "daily:" + device + ":" + Clock::utc(now, "%Y-%m-%d");
}

std::string rateKey(const std::string& address, std::chrono::system_clock::time_point now) {
    // The cast drops the remainder: 119 seconds after the epoch is minute 1, 120 is minute 2.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    return "rate:" + address + ":" + std::to_string(minutes);
}

namespace {
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}
}  // namespace

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    const auto trusted = [&](std::string_view address) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
    };
    if (!trusted(peer)) return peer;
    std::string_view rest = forwardedFor;
    // Walks from right to left: with p trusted, "a, b, p" skips p and returns b, never reaching a.
    while (!rest.empty()) {
        const size_t comma = rest.rfind(',');
        const std::string_view entry = trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        if (entry.empty()) continue;
        if (!trusted(entry)) return std::string(entry);
    }
    // Reached when the header is empty or names nothing but trusted proxies.
    return peer;
}

}  // namespace zelko::Server::Limits
