#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret: one item per service and account, stored in the default
// collection. The calls block on D-Bus, and on the keyring's unlock prompt for
// as long as the user leaves it open, so keep them off a thread that must stay
// responsive. A failed lookup (no service, locked, refused) reads as none; a
// store or a removal that did not happen throws SecretStore::Error, and so
// does a secret that is not UTF-8 text without NUL characters, which the
// keyring could not give back as it was stored. Used by the keyring helper
// (zelko-keyring) alone: the agent reaches these through system/Keyring.
#include <optional>
#include <stdexcept>
#include <string>

namespace zelko::platform::SecretStore {

// The keyring's own words for what went wrong.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether an item is stored, and whether it is locked; nothing is unlocked
// to find out, so no prompt appears. A failure reads as absent.
enum class Found { absent, unlocked, locked };
Found find(const std::string& service, const std::string& account);
// True when an item is stored, locked or not, as find() tells.
bool exists(const std::string& service, const std::string& account);
std::optional<std::string> read(const std::string& service, const std::string& account);
void store(const std::string& service, const std::string& account, const std::string& secret);
void clear(const std::string& service, const std::string& account);

}  // namespace zelko::platform::SecretStore
