#pragma once
// The user's own OpenAI key in the secret store: one item, service "Zelko",
// account "openai". A failed lookup reads as no key; a change that did not
// happen throws the keyring's error. Every call may wait on the keyring's
// unlock prompt, so none is made on the main thread.
#include <optional>
#include <string>

#include "platform/Services.h"

namespace zelko::KeyStore {

inline constexpr const char* service = "Zelko";
inline constexpr const char* account = "openai";

std::optional<std::string> read(platform::Services& platform);
// Whether a key is stored, asked without unlocking the keyring: what the menu
// and the dialogs show, without a prompt each time they open.
bool saved(platform::Services& platform);
// Removes any stored key, then stores this one unless it is absent or empty.
void set(platform::Services& platform, const std::optional<std::string>& key);
// Removes the stored key.
void remove(platform::Services& platform);

}  // namespace zelko::KeyStore

namespace zelko::AI {

// The key to use: the secret store, then (unless OV_TEST_FRESH_MAC is set)
// $OPENAI_API_KEY, then the first "export OPENAI_API_KEY=" line of ~/.zshrc.
std::optional<std::string> key(platform::Services& platform);
// The same where the secret store is known to hold no key.
std::optional<std::string> keyBesideTheStore();

// The value of the first trimmed line of a shell profile that begins with
// "export OPENAI_API_KEY=", quotes and spaces stripped from its ends; none
// when no line matches or the bytes are not UTF-8.
std::optional<std::string> keyFromProfile(const std::string& content);

}  // namespace zelko::AI
