#pragma once
// What the agent and its keyring helper (zelko-keyring) say to each other.
// The helper does one operation per run and ends:
//
//     zelko-keyring find|read|store|clear SERVICE ACCOUNT
//
// find   prints "absent", "unlocked" or "locked"; it unlocks nothing, so no
//        prompt appears.
// read   prints the secret's bytes exactly, or ends with `none` when there is
//        none it could read (absent, a refused unlock, no keyring at all).
// store  takes the secret from standard input, to its end.
// store and clear end with `refused` and print the keyring's words for what
//        went wrong when the change did not happen.
//
// The secret crosses only the helper's standard input and output, never its
// command line or environment, which other users' processes may read. Both
// sides include this header; it needs nothing but the standard library.
#include <optional>
#include <string_view>

namespace zelko::KeyringProtocol {

inline constexpr std::string_view find = "find";
inline constexpr std::string_view read = "read";
inline constexpr std::string_view store = "store";
inline constexpr std::string_view clear = "clear";

// The helper's exit statuses besides 0, done.
inline constexpr int none = 1;
inline constexpr int refused = 1;
inline constexpr int badUsage = 2;

// Whether an item is stored, and whether it is locked.
enum class Found { absent, unlocked, locked };

inline std::string_view word(Found found) {
    switch (found) {
    case Found::unlocked:
        return "unlocked";
    case Found::locked:
        return "locked";
    case Found::absent:
        break;
    }
    return "absent";
}

// The answer of find, with or without its line feed; nothing for any other
// text.
inline std::optional<Found> found(std::string_view answer) {
    if (!answer.empty() && answer.back() == '\n') answer.remove_suffix(1);
    for (const Found candidate : {Found::absent, Found::unlocked, Found::locked})
        if (answer == word(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace zelko::KeyringProtocol
