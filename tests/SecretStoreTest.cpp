// Runs against a real Secret Service (gnome-keyring in the test's D-Bus
// session). The NoService case runs in its own process with no bus at all.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "keyring/SecretStore.h"

namespace zelko {
namespace {

namespace SecretStore = platform::SecretStore;

TEST(SecretStore, StoresReplacesReadsAndClears) {
    const std::string service = "Zelko-test", account = "openai";
    SecretStore::clear(service, account);
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);
    EXPECT_FALSE(SecretStore::exists(service, account));
    SecretStore::store(service, account, "sk-first");
    EXPECT_EQ(SecretStore::read(service, account), "sk-first");
    EXPECT_TRUE(SecretStore::exists(service, account));
    EXPECT_EQ(SecretStore::find(service, account), SecretStore::Found::unlocked);
    EXPECT_FALSE(SecretStore::exists(service, "someone-else"));
    EXPECT_EQ(SecretStore::find(service, "someone-else"), SecretStore::Found::absent);
    SecretStore::clear(service, account);
    SecretStore::store(service, account, "sk-second ключ מפתח");
    EXPECT_EQ(SecretStore::read(service, account), "sk-second ключ מפתח");
    EXPECT_EQ(SecretStore::read(service, "someone-else"), std::nullopt);
    SecretStore::clear(service, account);
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);
    EXPECT_FALSE(SecretStore::exists(service, account));
}

// A lookup that fails reads as no key; a change that did not happen says why
// in the keyring's (here D-Bus's) words.
TEST(SecretStoreWithoutService, ReadsAsNoKeyAndChangesFailWithTheReason) {
    EXPECT_EQ(SecretStore::read("Zelko-test", "openai"), std::nullopt);
    EXPECT_FALSE(SecretStore::exists("Zelko-test", "openai"));
    EXPECT_EQ(SecretStore::find("Zelko-test", "openai"), SecretStore::Found::absent);
    for (const auto& change : std::vector<std::function<void()>>{
             [] { SecretStore::store("Zelko-test", "openai", "sk-lost"); },
             [] { SecretStore::clear("Zelko-test", "openai"); }}) {
        try {
            change();
            ADD_FAILURE() << "a change without a keyring reported success";
        } catch (const SecretStore::Error& error) {
            EXPECT_EQ(std::string(error.what()), "Could not connect: No such file or directory");
        }
    }
}

}  // namespace
}  // namespace zelko
