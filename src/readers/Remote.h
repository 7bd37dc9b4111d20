#pragma once
// The maker's translation server: the snap goes up as a JPEG with an
// anonymous device identifier, and a Reading or the server's own message
// comes back.
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "reading/Reading.h"
#include "platform/Services.h"

namespace zelko::Remote {

// The server's reply.
struct Answer {
    bool ok = false;
    std::optional<Reading> reading;
    std::optional<std::string> message;

    // "ok" must be a boolean; "reading" and "message" may be missing or null,
    // otherwise a Reading and a string. Throws DecodingError.
    static Answer decode(std::string_view json);
};

// $ZELKO_ENDPOINT when set, else the build's default server address.
std::string endpoint();
// "Zelko/" and the build's version, or "Zelko/dev" when it has none.
std::string userAgent(std::string_view version);
// What an answer means: its Reading, or the Fail the user should read.
Reading interpret(long status, std::string_view body);

// One request, no retry. Throws the Fail texts of the snap's re-encoding and
// of interpret(), Http::Error for transport failures.
// The device identifier is the one the settings hold (Device::identifier).
Reading read(platform::Services& platform, const std::string& png, std::stop_token stop = {});
// The same with a given device identifier.
Reading readAs(const std::string& device, const std::string& png, std::stop_token stop = {});

}  // namespace zelko::Remote
