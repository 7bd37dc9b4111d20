#pragma once
// The user's secrets in the desktop's Secret Service (GNOME Keyring,
// KWallet), reached through the helper program zelko-keyring, which does one
// operation per run (system/KeyringProtocol.h). libsecret and what it brings
// (GIO, gcrypt) load only in that short-lived process, never in the agent
// that stays running. The secret crosses only the helper's pipes.
//
// The calls have the meaning the program's Services give them: a lookup that
// fails reads as none; a store or a removal that did not happen throws
// Keyring::Error with the keyring's words. A helper that is missing or ends
// without an answer fails the same way. Each call waits for the helper, which
// may wait on the keyring's unlock prompt for as long as the user leaves it
// open: never make one on a thread that must stay responsive.
//
// Not here: the Secret Service calls themselves (keyring/SecretStore).
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include "system/KeyringProtocol.h"

namespace zelko::platform {

class Keyring {
public:
    // The keyring's, or the helper's, words for what went wrong.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    using Found = KeyringProtocol::Found;

    // Runs program as the helper.
    explicit Keyring(std::string program);
    // The helper beside this program: <bin>/../libexec/zelko/zelko-keyring,
    // in the build tree as when installed; empty when this program's own
    // path is unknown.
    static std::string installedProgram();

    // Asked without unlocking anything, so never with a prompt; a failure
    // reads as absent.
    Found find(const std::string& service, const std::string& account);
    bool exists(const std::string& service, const std::string& account);
    // May show the keyring's unlock prompt, except after the user dismissed
    // it once while the item stays locked.
    std::optional<std::string> read(const std::string& service, const std::string& account);
    void store(const std::string& service, const std::string& account, const std::string& secret);
    void clear(const std::string& service, const std::string& account);

private:
    std::string program_;
    // The user dismissed the keyring's unlock prompt at a lookup: no lookup
    // asks again while the item stays locked, for the life of the agent. A
    // change of the key still asks (the key dialog's way to unlock).
    std::atomic<bool> unlockRefused_ = false;
};

}  // namespace zelko::platform
