#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret: one item per service and account, stored in the default
// collection. The calls block on D-Bus, so keep them off a thread that must
// stay responsive. Every failure (no service, locked, refused) reads as none.
#include <optional>
#include <string>

namespace zelko::platform::SecretStore {

std::optional<std::string> read(const std::string& service, const std::string& account);
void store(const std::string& service, const std::string& account, const std::string& secret);
void clear(const std::string& service, const std::string& account);

}  // namespace zelko::platform::SecretStore
