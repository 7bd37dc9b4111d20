#pragma once
// Which count a request goes to, and who the client is: pure rules, so that
// the tests check them without a clock or a network.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::Server::Limits {

// The device's count for the UTC day of `now`: "daily:<device>:YYYY-MM-DD".
std::string dailyKey(const std::string& device, std::chrono::system_clock::time_point now);
// The address's count for the minute of `now`: "rate:<address>:<minutes
// since the epoch>". A fixed window: a client may send up to twice the rate
// across the turn of a minute, which keeps each check one atomic step.
std::string rateKey(const std::string& address, std::chrono::system_clock::time_point now);

// How long the counts live: a day's count a little past its day, so that
// an instance whose clock runs a few seconds late still finds it, and a
// minute's a little past its minute.
inline constexpr std::chrono::seconds dailyLifetime{26 * 3600};
inline constexpr std::chrono::seconds rateLifetime{90};

// The client's address. A request from one of the trusted proxies names
// the client in X-Forwarded-For: the rightmost entry that is not itself a
// trusted proxy, since anything left of that was written by the client and
// may be made up. From any other peer the header is ignored.
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace zelko::Server::Limits
