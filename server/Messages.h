#pragma once
// Every sentence the server sends: the client shows each one unchanged to
// the person at the screen, so they say what happened and what to do, and
// never which reader served the snap.
#include <string>

namespace zelko::Server::Messages {

inline std::string daily(long limit) {
    return "You've used today's " + std::to_string(limit) +
           " free translations. Add your own OpenAI key from the Zelko menu, or try again tomorrow.";
}
inline constexpr const char* rate = "That's a lot of snaps in a short time. Wait a minute and try again.";
inline constexpr const char* busy = "Zelko's server is busy right now. Try again in a moment.";
inline constexpr const char* tooLarge = "That snap is too large to send. Try a smaller box.";
inline constexpr const char* tooSlow = "That snap took too long to arrive. Check your internet and try again.";
inline constexpr const char* unreadable = "Zelko's server couldn't read that request. Update Zelko and try again.";
inline constexpr const char* notJpeg = "Zelko's server couldn't open that snap. Update Zelko and try again.";
inline constexpr const char* badDevice = "Zelko's server didn't recognise this device. Update Zelko and try again.";
inline constexpr const char* failed = "Couldn't translate that snap. Try again in a moment.";
inline constexpr const char* notFound = "There is nothing here. Zelko's server answers at /api/zelko.";
inline constexpr const char* stopping = "Zelko's server is restarting. Try again in a moment.";

}  // namespace zelko::Server::Messages
