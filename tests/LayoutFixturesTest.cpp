// The layout reader on chats drawn the way chat apps draw them: times beside
// or under the text with ticks, names in Hebrew and English, English words,
// emoji. A time must never stay in a message, whose side must be right, and
// English words must come back as written.
#include <gtest/gtest.h>

#include <filesystem>

#include "layout/Layout.h"
#include "support/ErrorRate.h"
#include "support/FakeHttpServer.h"
#include "support/ReadingFixtures.h"
#include "support/Support.h"

namespace zelko {
namespace {

namespace fs = std::filesystem;

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

// The loopback web-translate service: "Hello" for every line.
test::Reply hello(const test::Received& request) {
    size_t lines = 1;
    for (size_t at = request.body.find("%0A"); at != std::string::npos; at = request.body.find("%0A", at + 3)) ++lines;
    std::string segments;
    for (size_t line = 0; line < lines; ++line)
        segments += std::string(line ? "," : "") + R"(["Hello)" + (line + 1 < lines ? "\\n" : "") + R"(","x",null,null,10])";
    return test::Reply::json("[[" + segments + R"(],null,"iw"])");
}

TEST(LayoutFixtures, TimesLeaveTheMessagesAndSidesAndEnglishWordsAreRight) {
    test::ScratchHome home;
    test::FakeHttpServer translator(hello);
    const test::ScopedEnvironment base("ZELKO_TRANSLATE_BASE_URL", translator.url());
    for (const auto& fixture : test::chatFixtures()) {
        SCOPED_TRACE(fixture.name);
        const fs::path path = home.path() / "chat.jpg";
        test::writeJpeg(fixture.image, path, 85);
        const auto reading = Layout::readChat(path, fixture.pixelsPerPoint);
        ASSERT_TRUE(reading.has_value());
        std::string all;
        std::vector<std::string> originals;
        for (const Reading::Item& item : reading->items) {
            all += item.sender + " " + item.original + "\n";
            originals.push_back(item.original);
            for (const auto& message : fixture.messages)
                EXPECT_EQ(digitsOf(item.original).find(digitsOf(message.time)), std::string::npos)
                    << "the time " << message.time << " stayed in: " << item.original;
        }
        // Each bubble read is on its drawn side.
        const std::vector<int> paired = test::pairedItems(fixture.messages, originals);
        for (size_t i = 0; i < paired.size(); ++i)
            if (paired[i] >= 0) EXPECT_EQ(reading->items[static_cast<size_t>(paired[i])].mine, fixture.messages[i].mine) << i;
        for (const auto& message : fixture.messages) {
            for (const char* english : {"Zoom", "David"}) {
                if (message.text.find(english) == std::string::npos && message.sender != english) continue;
                EXPECT_NE(all.find(english), std::string::npos) << english << " not read as written in:\n" << all;
            }
        }
    }
}

}  // namespace
}  // namespace zelko
