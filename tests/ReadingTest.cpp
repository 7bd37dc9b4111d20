/*
 * Checks how a reading is turned into text for copying and how it is decoded from JSON. The
 * copying tests build items by hand and compare the joined lines, where only the kind "chat"
 * brings labels. The decoding tests feed raw JSON: unknown keys and kinds pass, while a missing or
 * mistyped field throws a DecodingError whose text names the place. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "reading/Reading.h"

namespace zelko {
namespace {

// Leaves phone and time empty, since the copied texts compared here show neither.
Reading::Item item(std::string sender, bool mine, std::string english, std::string original = "") {
    return {std::move(sender), "", "", mine, std::move(original), std::move(english)};
}

// The kind is compared exactly, so "Chat" gets no labels. In a chat the label is "Me" for one's
// own item, else the sender, and nothing if that is empty; the originals never carry one.
TEST(Reading, EnglishForCopyLabelsChatsOnly) {
    const std::vector<Reading::Item> items = {item("Mom", false, "Hi", "היי"), item("", true, "Fine", "בסדר"),
                                              item("", false, "Later", "אחר כך")};
    struct Case {
        std::string kind;
        std::string english;
    };
    for (const Case& row : std::vector<Case>{{"chat", "Mom: Hi\nMe: Fine\nLater"},
                                             {"text", "Hi\nFine\nLater"},
                                             {"Chat", "Hi\nFine\nLater"},
                                             {"", "Hi\nFine\nLater"}}) {
        const Reading reading{row.kind, items};
        EXPECT_EQ(reading.englishForCopy(), row.english) << row.kind;
        EXPECT_EQ(reading.originalForCopy(), "היי\nבסדר\nאחר כך") << row.kind;
    }
}

// Three items always give three lines. The last has neither label nor text, so it shows only as
// the final newline after "Dad: ".
TEST(Reading, MineWinsOverSenderAndEmptyEnglishStillCounts) {
    const Reading reading{"chat", {item("Mom", true, "Fine"), item("Dad", false, ""), item("", false, "")}};
    EXPECT_EQ(reading.englishForCopy(), "Me: Fine\nDad: \n");
}

TEST(Reading, NoItemsGiveEmptyTexts) {
    const Reading reading{"chat", {}};
    EXPECT_EQ(reading.englishForCopy(), "");
    EXPECT_EQ(reading.originalForCopy(), "");
}

TEST(Reading, DecodesEveryFieldAndIgnoresUnknownKeys) {
    const Reading reading = Reading::decode(R"({"kind":"chat","extra":1,"items":[
        {"sender":"Dana","phone":"+972 50","time":"10:41","mine":false,"original":"שלום\nלך","english":"Hello","x":null},
        {"sender":"","phone":"","time":"","mine":true,"original":"","english":""}]})");
    EXPECT_EQ(reading.kind, "chat");
    ASSERT_EQ(reading.items.size(), 2u);
    EXPECT_EQ(reading.items[0], (Reading::Item{"Dana", "+972 50", "10:41", false, "שלום\nלך", "Hello"}));
    EXPECT_TRUE(reading.items[1].mine);
    EXPECT_EQ(Reading::decode(R"({"items":[],"kind":"whatever"})"), (Reading{"whatever", {}}));
}

// Fields are checked in a fixed order whatever the order in the JSON, and a fault in an item that
// is not an object is reported by its index.
TEST(Reading, StrictDecodingNamesTheFirstFailingKey) {
    // A complete item without its braces, placed before a broken one so that the error must say
    // items[1] and not items[0].
    const std::string good = R"("sender":"a","phone":"b","time":"c","mine":false,"original":"d","english":"e")";
    struct Case {
        std::string json;
        std::string named;  // what the error message must mention
    };
    const std::vector<Case> cases = {
        {R"({"items":[]})", "\"kind\""},
        {R"({"kind":1,"items":[]})", "\"kind\""},
        {R"({"kind":"text"})", "\"items\""},
        {R"({"kind":"text","items":{}})", "\"items\""},
        {R"({"kind":"text","items":[{"sender":"a","time":"c","mine":false,"original":"d","english":"e"}]})", "\"phone\""},
        {R"({"kind":"text","items":[{"sender":"a","phone":"b","time":null,"mine":false,"original":"d","english":"e"}]})", "\"time\""},
        {R"({"kind":"text","items":[{"sender":"a","phone":"b","time":"c","mine":1,"original":"d","english":"e"}]})", "\"mine\""},
        {R"({"kind":"text","items":[{"sender":true,"phone":"b","time":"c","mine":false,"original":"d","english":"e"}]})", "\"sender\""},
        // Both "phone" and "english" are wrong: the earlier key in field order is named.
        {R"({"kind":"text","items":[{"sender":"a","phone":2,"time":"c","mine":false,"original":"d","english":3}]})", "\"phone\""},
        {R"({"kind":"text","items":[{)" + good + R"(},{"sender":"a"}]})", "items[1]"},
        {R"({"kind":"text","items":[7]})", "items[0]"},
        {R"([1,2])", "object"},
        {R"({"kind":"text","items":[)", "JSON"},
    };
    for (const Case& row : cases) {
        try {
            // Reaching the next line means nothing was thrown. An exception of another type is not
            // caught below and fails the test as well.
            Reading::decode(row.json);
            ADD_FAILURE() << "decoded: " << row.json;
        } catch (const DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace zelko
