// Runs against a real Secret Service (gnome-keyring in the test's D-Bus
// session). The NoService case runs in its own process with no bus at all.
#include <gtest/gtest.h>

#include "SecretStore.h"

namespace zelko {
namespace {

namespace SecretStore = platform::SecretStore;

TEST(SecretStore, StoresReplacesReadsAndClears) {
    const std::string service = "Zelko-test", account = "openai";
    SecretStore::clear(service, account);
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);
    SecretStore::store(service, account, "sk-first");
    EXPECT_EQ(SecretStore::read(service, account), "sk-first");
    SecretStore::clear(service, account);
    SecretStore::store(service, account, "sk-second ключ מפתח");
    EXPECT_EQ(SecretStore::read(service, account), "sk-second ключ מפתח");
    EXPECT_EQ(SecretStore::read(service, "someone-else"), std::nullopt);
    SecretStore::clear(service, account);
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);
}

TEST(SecretStoreWithoutService, ReadsAsNoKeyAndNeverThrows) {
    EXPECT_NO_THROW(SecretStore::store("Zelko-test", "openai", "sk-lost"));
    EXPECT_EQ(SecretStore::read("Zelko-test", "openai"), std::nullopt);
    EXPECT_NO_THROW(SecretStore::clear("Zelko-test", "openai"));
}

}  // namespace
}  // namespace zelko
