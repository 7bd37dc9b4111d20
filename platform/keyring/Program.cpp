// zelko-keyring: one Secret Service operation per run, for the agent, which
// keeps libsecret and the GLib stack it needs out of its own process.
//
//     zelko-keyring find|read|store|clear SERVICE ACCOUNT
//
// What each operation prints and how it ends is in system/KeyringProtocol.h.
// The secret comes on standard input and goes out on standard output only;
// nothing here writes it anywhere else.
//
// The agent starts it; a run may wait on the keyring's unlock prompt, so it
// ends when its parent does rather than keep a prompt up for no one.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/Descriptor.h"
#include "keyring/SecretStore.h"
#include "system/KeyringProtocol.h"

namespace {

namespace Protocol = zelko::KeyringProtocol;
namespace SecretStore = zelko::platform::SecretStore;

// Standard input to its end; false when it could not be read.
bool readAll(std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) text.append(buffer, static_cast<size_t>(count));
        else if (count == 0) return true;
        else if (errno != EINTR) return false;
    }
}

bool print(std::string_view text) { return zelko::writeAll(STDOUT_FILENO, text.data(), text.size()); }

Protocol::Found found(SecretStore::Found found) {
    switch (found) {
    case SecretStore::Found::unlocked:
        return Protocol::Found::unlocked;
    case SecretStore::Found::locked:
        return Protocol::Found::locked;
    case SecretStore::Found::absent:
        break;
    }
    return Protocol::Found::absent;
}

// A store or a removal: the keyring's words for a change that did not happen.
int change(std::string_view operation, const std::string& service, const std::string& account) {
    try {
        if (operation == Protocol::clear) {
            SecretStore::clear(service, account);
            return 0;
        }
        std::string secret;
        if (!readAll(secret)) {
            print("The secret could not be read from the agent.\n");
            return Protocol::refused;
        }
        SecretStore::store(service, account, secret);
        return 0;
    } catch (const SecretStore::Error& error) {
        print(std::string(error.what()) + "\n");
        return Protocol::refused;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string_view operation = argc == 4 ? argv[1] : "";
    if (operation != Protocol::find && operation != Protocol::read && operation != Protocol::store &&
        operation != Protocol::clear) {
        std::fputs("usage: zelko-keyring find|read|store|clear SERVICE ACCOUNT\n", stderr);
        return Protocol::badUsage;
    }
    const std::string service = argv[2], account = argv[3];
    if (operation == Protocol::find) {
        print(std::string(Protocol::word(found(SecretStore::find(service, account)))) + "\n");
        return 0;
    }
    if (operation == Protocol::read) {
        const auto secret = SecretStore::read(service, account);
        if (!secret) return Protocol::none;
        return print(*secret) ? 0 : Protocol::none;
    }
    return change(operation, service, account);
}
