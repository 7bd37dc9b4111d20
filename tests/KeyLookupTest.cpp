/*
 * Checks which key AI::key returns when several places hold one: the stored secret wins, then the
 * environment variable, then the export line in the home folder's .zshrc. The profile parser is
 * also tested alone on raw text, and KeyStore on a fake platform's secrets map. The fixture starts
 * its tests with both variables unset and a scratch home, so a developer's own key can't leak in.
 */
#include <gtest/gtest.h>

#include "key/KeyStore.h"
#include "support/FakePlatform.h"
#include "support/Support.h"

namespace zelko {
namespace {

TEST(KeyFromProfile, FirstMatchingTrimmedLineDecides) {
    struct Case {
        std::string profile;
        std::optional<std::string> key;
    };
    // Quote characters come off the ends without being paired: "''" shrinks to an empty key, while
    // in "sk-a" # work key only the leading quote goes, since the other is not at the end. An
    // empty value still decides, so sk-later is not reached. U+2028 ends a line, and Unicode
    // spaces are trimmed like ASCII ones.
    const std::vector<Case> cases = {
        {"export OPENAI_API_KEY=sk-plain\n", "sk-plain"},
        {"  \texport OPENAI_API_KEY=\"sk-double\"  \n", "sk-double"},
        {"\texport OPENAI_API_KEY='sk-single'", "sk-single"},
        {"export OPENAI_API_KEY=\"sk-a\" # work key\n", "sk-a\" # work key"},
        {"# export OPENAI_API_KEY=sk-no\n", std::nullopt},
        {"export  OPENAI_API_KEY=sk-no\n", std::nullopt},
        {"export OPENAI_API_KEY =sk-no\n", std::nullopt},
        {"Export OPENAI_API_KEY=sk-no\n", std::nullopt},
        {"export OPENAI_API_KEY=\nexport OPENAI_API_KEY=sk-later\n", ""},
        {"export OPENAI_API_KEY=\"''\"\nexport OPENAI_API_KEY=sk-later\n", ""},
        {"alias ll='ls -l'\r\nexport OPENAI_API_KEY=sk-crlf\r\n", "sk-crlf"},
        {"x=1\u2028export OPENAI_API_KEY=sk-separator", "sk-separator"},
        {"\u00a0export OPENAI_API_KEY=sk-nbsp\u3000", "sk-nbsp"},
        {"", std::nullopt},
        {"export OPENAI_API_KEY=sk-\xff\n", std::nullopt},  // not UTF-8
        {"# caf\xe9 in Latin-1\nexport OPENAI_API_KEY=sk-latin\n", std::nullopt},  // one bad line spoils the file
        {"export OPENAI_API_KEY=sk-\xed\xa0\x80\n", std::nullopt},                 // an encoded surrogate
    };
    for (const Case& row : cases) EXPECT_EQ(AI::keyFromProfile(row.profile), row.key) << row.profile;
}

class KeyLookup : public ::testing::Test {
protected:
    test::ScratchHome home;
    test::ScopedEnvironment variable{"OPENAI_API_KEY", std::nullopt};
    test::ScopedEnvironment fresh{"OV_TEST_FRESH_MAC", std::nullopt};
    platform::FakePlatform platform;
    void profile(const std::string& text) { test::writeFile(home.path() / ".zshrc", text); }
};

TEST_F(KeyLookup, SecretStoreComesFirstEvenOnAFreshMachine) {
    platform.secrets[{"Zelko", "openai"}] = "sk-stored";
    test::ScopedEnvironment env("OPENAI_API_KEY", "sk-env");
    // The switch counts as on when the variable merely exists, even with an empty value.
    test::ScopedEnvironment switchOn("OV_TEST_FRESH_MAC", "");
    EXPECT_EQ(AI::key(platform), "sk-stored");
}

TEST_F(KeyLookup, FreshMachineSwitchHidesEnvironmentAndProfile) {
    test::ScopedEnvironment env("OPENAI_API_KEY", "sk-env");
    test::ScopedEnvironment switchOn("OV_TEST_FRESH_MAC", "");
    profile("export OPENAI_API_KEY=sk-profile\n");
    EXPECT_EQ(AI::key(platform), std::nullopt);
}

TEST_F(KeyLookup, EnvironmentThenProfile) {
    profile("export OPENAI_API_KEY=sk-profile\n");
    platform.secrets[{"Zelko", "openai"}] = "";  // an empty stored key counts as none
    {
        // The value comes back with its spaces, unlike a profile line, which is trimmed. The
        // block's end unsets the variable again before the next case.
        test::ScopedEnvironment env("OPENAI_API_KEY", " sk-env ");
        EXPECT_EQ(AI::key(platform), " sk-env ");
    }
    {
        // An empty variable counts as none, so the lookup goes on to the profile.
        test::ScopedEnvironment env("OPENAI_API_KEY", "");
        EXPECT_EQ(AI::key(platform), "sk-profile");
    }
    std::filesystem::remove(home.path() / ".zshrc");
    EXPECT_EQ(AI::key(platform), std::nullopt);
}

TEST(KeyStore, SetReplacesAndEmptyRemoves) {
    platform::FakePlatform platform;
    KeyStore::set(platform, "sk-one");
    KeyStore::set(platform, "sk-two");
    EXPECT_EQ(KeyStore::read(platform), "sk-two");
    KeyStore::set(platform, "");
    EXPECT_EQ(KeyStore::read(platform), std::nullopt);
    KeyStore::set(platform, "sk-three");
    KeyStore::set(platform, std::nullopt);
    // Both an empty string and nullopt erase the entry rather than leave an empty one behind.
    EXPECT_TRUE(platform.secrets.empty());
}

}  // namespace
}  // namespace zelko
