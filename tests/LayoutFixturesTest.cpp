// The layout reader on chats drawn the way chat apps draw them: times beside
// or under the text with ticks, names in Hebrew and English, English words,
// emoji. A time must never stay in a message, whose side must be right, and
// English words must come back as written.
#include <gtest/gtest.h>

#include <algorithm>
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

// Bounds with room above what the reader reaches on these chats (a short
// word lost at 1×, 0.43 at worst; 0.036 on average; 25 of 30 bubbles within
// 0.05; every sender's name read whole).
constexpr double mostBubbleErrors = 0.5;
constexpr double mostSenderErrors = 0.2;
constexpr double mostMeanErrors = 0.06;
constexpr double leastCloseShare = 0.7;

TEST(LayoutFixtures, TimesLeaveTheMessagesAndSidesAndEnglishWordsAreRight) {
    test::ScratchHome home;
    test::FakeHttpServer translator(hello);
    const test::ScopedEnvironment base("ZELKO_TRANSLATE_BASE_URL", translator.url());
    std::vector<double> rates;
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
        // Every drawn bubble is read, its text and its sender's name close to
        // what was drawn, and a time given is the drawn one.
        int timesMissing = 0;
        for (size_t i = 0; i < paired.size(); ++i) {
            SCOPED_TRACE(fixture.messages[i].text);
            ASSERT_GE(paired[i], 0) << "bubble " << i << " was not read";
            const Reading::Item& item = reading->items[static_cast<size_t>(paired[i])];
            const double rate = test::characterErrorRate(item.original, test::readableText(fixture.messages[i].text));
            EXPECT_LE(rate, mostBubbleErrors) << item.original;
            rates.push_back(rate);
            EXPECT_LE(test::characterErrorRate(item.sender, fixture.messages[i].sender), mostSenderErrors) << item.sender;
            if (item.time.empty()) ++timesMissing;
            else EXPECT_EQ(item.time, fixture.messages[i].time);
        }
        EXPECT_LE(timesMissing, 1);
        for (const auto& message : fixture.messages) {
            for (const char* english : {"Zoom", "David"}) {
                if (message.text.find(english) == std::string::npos && message.sender != english) continue;
                EXPECT_NE(all.find(english), std::string::npos) << english << " not read as written in:\n" << all;
            }
        }
    }
    // Most bubbles read all but a character in twenty; the rest lose a
    // short word at most.
    ASSERT_FALSE(rates.empty());
    double sum = 0;
    for (const double rate : rates) sum += rate;
    EXPECT_LE(sum / static_cast<double>(rates.size()), mostMeanErrors);
    const auto close = std::count_if(rates.begin(), rates.end(), [](double rate) { return rate <= 0.05; });
    EXPECT_GE(static_cast<double>(close), leastCloseShare * static_cast<double>(rates.size()));
}

}  // namespace
}  // namespace zelko
