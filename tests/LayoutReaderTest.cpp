// The layout reader end to end in the core: chat screens drawn at test time
// and sent through JPEG, read by the real Tesseract with its Hebrew data, and
// translated by a loopback stand-in for the web-translate service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ChatImages.h"
#include "layout/Layout.h"
#include "base/Fail.h"
#include "ocr/OCR.h"
#include "translate/Translator.h"
#include "support/Support.h"
#include "support/FakeHttpServer.h"

namespace zelko {

// Items in failure messages, field by field.
void PrintTo(const Reading::Item& item, std::ostream* out) {
    // Writes a line feed as a backslash and an n, so that an item prints on one line. The search
    // resumes two characters on, past the pair just written: in "a", feed, "b" the feed at 1
    // becomes two characters and the next search starts at 3. The text comes in by value, so the
    // item itself stays unchanged.
    const auto shown = [](std::string text) {
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
        return text;
    };
    *out << "{sender \"" << item.sender << "\", phone \"" << item.phone << "\", time \"" << item.time << "\", "
         << (item.mine ? "mine" : "theirs") << ", original \"" << shown(item.original) << "\", english \"" << shown(item.english)
         << "\"}";
}

namespace {

namespace fs = std::filesystem;
using test::ChatMessage;
using test::ChatTheme;
using test::FakeHttpServer;
using test::Received;
using test::Reply;
using vips::VImage;

// Undoes form encoding byte by byte: a plus becomes a space, and a percent sign with two hex
// digits becomes the byte they name. Hebrew letters take two bytes in UTF-8, so %D7%A9 comes out
// as two bytes that together make one letter.
std::string percentDecoded(const std::string& text) {
    std::string result;
    for (size_t at = 0; at < text.size(); ++at) {
        // Both digits must lie inside the text: for "%41" the sum is 2 against a size of 3, so it
        // is decoded, while a cut-off "%4" is copied as it stands.
        if (text[at] == '%' && at + 2 < text.size()) {
            result += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            result += text[at] == '+' ? ' ' : text[at];
        }
    }
    return result;
}

// What the stand-in makes of one line of text: easy to tell apart, and
// traceable to the text it came from.
std::string english(const std::string& line) { return "EN<" + line + ">"; }

// Takes whatever follows the first "q=" up to the end of the body as the text, so q has to be the
// last field of the request. Decoding comes before splitting, so a line feed sent as %0A splits
// lines too.
std::vector<std::string> queryLines(const Received& request) {
    const std::string query = percentDecoded(request.body.substr(request.body.find("q=") + 2));
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t feed = query.find('\n', start);
        lines.push_back(query.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
        // The piece is pushed before this return, so a text with n line feeds gives n + 1 lines,
        // and an empty text gives one empty line.
        if (feed == std::string::npos) return lines;
        start = feed + 1;
    }
}

// Google's reply to a text of several lines: one segment a line, each but
// the last keeping its line feed. A service that lost the line breaks would
// answer with the lines run together in one segment.
Reply translation(const Received& request, bool keepsLines) {
    const std::vector<std::string> lines = queryLines(request);
    nlohmann::json segments = nlohmann::json::array();
    if (keepsLines) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // Lines a and b become the segments "EN<a>" with a line feed and "EN<b>" without one,
            // so putting the segments together gives back as many lines as were sent.
            const std::string end = i + 1 < lines.size() ? "\n" : "";
            segments.push_back({english(lines[i]) + end, lines[i] + end, nullptr, nullptr, 10});
        }
    } else {
        // english() never returns an empty string, so an empty joined means the first line. Lines
        // a and b give "EN<a> EN<b>", with no line feed left to show where one bubble's text ends.
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + english(line);
        segments.push_back({joined, "", nullptr, nullptr, 10});
    }
    return Reply::json(nlohmann::json::array({segments, nullptr, "iw"}).dump());
}

// Gives each test its own home folder and its own loopback translator, and points the reader at
// that translator through the environment. The members are built in the order they are declared,
// and the later ones rely on the earlier ones.
class LayoutReader : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without the
        // Hebrew data reports this reason and not a string of misread texts.
        ASSERT_TRUE(OCR::available()) << "the tests need Tesseract with its Hebrew data";
        home.enableLog();
    }

    // The screen as the server receives it: a JPEG file.
    std::string snap(const VImage& screen, const std::string& name = "snap.jpg") {
        const fs::path path = home.path() / name;
        // A name ending in .png skips the JPEG step and keeps the drawn pixels exact. Calls with
        // the same name write to the same path, so a test that loops over cases reads each picture
        // before it draws the next.
        if (path.extension() == ".png") screen.pngsave(path.c_str());
        else test::writeJpeg(screen, path, 85);
        return path;
    }

    test::ScratchHome home;
    // The server's handler reads this at each request, so a test can change it in its body, as
    // long as it does so before it calls the reader.
    bool keepsLines = true;
    FakeHttpServer translator{[this](const Received& request) { return translation(request, keepsLines); }};
    // Declared after the translator because its initializer asks the running server for its
    // address.
    test::ScopedEnvironment base{"ZELKO_TRANSLATE_BASE_URL", translator.url()};
};

// A message as the reader should give it back.
Reading::Item expected(const ChatMessage& message) {
    // Only the English is built from the flattened text. A two-line message keeps its line feed in
    // the original, yet is expected as a single EN<...> with a space where the break was.
    std::string flat = message.text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    return {message.sender, message.phone, message.time, message.mine, message.text, english(flat)};
}

// Both sides speak, and the third message spans two lines: the tests need that to see that a line
// break inside a bubble doesn't start a new item.
const std::vector<ChatMessage> conversation = {
    test::theirs("שלום, מה שלומך?", "10:41"),
    test::own("הכול טוב, תודה", "10:42"),
    test::theirs("נתראה מחר בערב\nבמסעדה ליד הים", "10:45"),
    test::own("מעולה", "10:46"),
};

// Covers a sender with a name alone, one with a name and a phone number, and an own message with
// neither. The first and last messages share a sender and a colour, with others between them, and
// must still come back as two items.
const std::vector<ChatMessage> group = {
    test::from("דנה", "", "מי מגיע לישיבה?", "09:02", {229, 66, 163}),
    test::from("Dana", "+972 52-555-0134", "אני אאחר קצת", "09:05"),
    test::own("אני מגיע", "09:06"),
    test::from("דנה", "", "מצוין, נתחיל בעשר\nבחדר הגדול", "09:07", {229, 66, 163}),
};

TEST_F(LayoutReader, ChatsComeBackOneItemPerBubble) {
    // The first four rows change only the theme, so a failure in one of them points at the colours
    // or the background. The last row draws 14-pixel text at one pixel per point, where the others
    // have 20 pixels at two.
    const struct {
        const char* name;
        ChatTheme theme;
        std::vector<ChatMessage> messages;
        int width;
        int pixelSize;
        double pixelsPerPoint;
    } cases[] = {
        {"light", ChatTheme::light(), conversation, 560, 20, 2},
        {"dark", ChatTheme::dark(), conversation, 560, 20, 2},
        {"white text on blue", ChatTheme::blue(), conversation, 560, 20, 2},
        {"patterned background", ChatTheme::patterned(), conversation, 560, 20, 2},
        {"a group with names and a phone number", ChatTheme::light(), group, 600, 20, 2},
        {"a dark group", ChatTheme::dark(), group, 600, 20, 2},
        {"small text, enlarged", ChatTheme::light(), conversation, 700, 14, 1},
    };
    for (const auto& [name, theme, messages, width, pixelSize, pixelsPerPoint] : cases) {
        SCOPED_TRACE(name);
        const auto reading = Layout::readChat(snap(test::chatScreen(theme, messages, width, pixelSize)), pixelsPerPoint);
        // An empty result means the reader saw no chat. The check has to be fatal, since the next
        // lines look inside the reading; it also ends the test, so later rows don't run.
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->kind, "chat");
        std::vector<Reading::Item> wanted;
        for (const ChatMessage& message : messages) wanted.push_back(expected(message));
        EXPECT_EQ(reading->items, wanted);
    }
}

// Whose, who and when, without the text, which the engine may read a letter
// differently when it sees the bubbles together.
std::vector<std::tuple<std::string, std::string, std::string, bool>> frames(const std::vector<Reading::Item>& items) {
    std::vector<std::tuple<std::string, std::string, std::string, bool>> result;
    for (const auto& item : items) result.emplace_back(item.sender, item.phone, item.time, item.mine);
    return result;
}

TEST_F(LayoutReader, BothWaysOfRunningTheEngineFindTheSameMessages) {
    // Both runs read the same file, so a difference between them comes from the way the engine is
    // run and not from another JPEG encoding.
    const std::string path = snap(test::chatScreen(ChatTheme::light(), group, 600, 20));
    const auto together = Layout::readChat(path, 2, {}, Layout::Recognition::together);
    const auto each = Layout::readChat(path, 2, {}, Layout::Recognition::each);
    ASSERT_TRUE(together && each);
    std::vector<Reading::Item> wanted;
    for (const ChatMessage& message : group) wanted.push_back(expected(message));
    // Reading each bubble by itself must give the exact text and English; the joint run is held
    // only to sender, phone, time and side.
    EXPECT_EQ(each->items, wanted);
    EXPECT_EQ(frames(together->items), frames(wanted));
    // The prepared pictures, written beside the snap, are gone.
    for (const auto& entry : fs::directory_iterator(home.path()))
        if (entry.path().filename() != "snap.jpg")
            EXPECT_FALSE(entry.path().filename().string().starts_with("snap.")) << entry.path();
}

TEST_F(LayoutReader, AllBubblesGoInOneRequestWhenTheReplyKeepsTheirLines) {
    const auto reading = Layout::readChat(snap(test::chatScreen(ChatTheme::light(), conversation, 560, 20)), 2);
    ASSERT_TRUE(reading.has_value());
    ASSERT_EQ(translator.count(), 1u);
    // The four bubbles hold five lines of text on the screen, but the two-line one is sent as a
    // single line, so the request has four.
    EXPECT_EQ(queryLines(translator.received().front()).size(), conversation.size());
}

TEST_F(LayoutReader, AServiceThatLosesTheLineBreaksIsAskedForEachBubble) {
    keepsLines = false;
    const auto reading = Layout::readChat(snap(test::chatScreen(ChatTheme::dark(), conversation, 560, 20)), 2);
    ASSERT_TRUE(reading.has_value());
    // The one request for all, then one a bubble, each bubble's English its own.
    EXPECT_EQ(translator.count(), 1 + conversation.size());
    // Fatal, because the loop below indexes the items by the position of the message.
    ASSERT_EQ(reading->items.size(), conversation.size());
    for (size_t i = 0; i < conversation.size(); ++i) EXPECT_EQ(reading->items[i].english, expected(conversation[i]).english);
}

TEST_F(LayoutReader, WhenNoTranslationCanBeHadTheReaderSaysSo) {
    FakeHttpServer failing([](const Received&) { return Reply::text("busy", 503); });
    // Hides the address set by the fixture for the rest of this test, so the requests reach the
    // server that answers 503.
    test::ScopedEnvironment broken{"ZELKO_TRANSLATE_BASE_URL", failing.url()};
    try {
        Layout::readChat(snap(test::chatScreen(ChatTheme::light(), conversation, 560, 20)), 2);
        ADD_FAILURE() << "read without a translation";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Google Translate didn't answer");
    }
}

// What the plain free reader makes of a snap: its whole tidied text, translated.
Reading plainReading(const std::string& path) {
    const std::string text = OCR::read(path, 2);
    // The translator rejoins the lines before it sends them; the stand-in
    // answers line by line.
    std::string translated;
    for (const std::string& line : test::lines(Translator::joinLines(text)))
        translated += (translated.empty() ? "" : "\n") + english(line);
    return Reading{"text", {{"", "", "", false, text, translated}}};
}

TEST_F(LayoutReader, SnapsThatAreNoChatGetThePlainReadersText) {
    const struct {
        const char* name;
        VImage image;
    } cases[] = {
        {"a lone bubble", test::chatScreen(ChatTheme::light(), {test::theirs("רק הודעה אחת", "09:12")}, 560, 20)},
        {"a document page", test::documentPage({"זהו מסמך רגיל עם פסקה ראשונה.", "ופסקה שנייה בהמשך."}, 700, 20)},
        {"a table with coloured rows", test::tableRows({"שם", "כתובת", "טלפון", "עיר"}, 600, 20)},
        {"a web page with coloured panels", test::webPage(900, 20)},
        {"hundreds of tiny bubbles", test::tinyBubbles(1200, 300)},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::string path = snap(image, "page.png");
        // The same file goes through both entries: readChat reports "no chat" with an empty result
        // and doesn't throw, while read falls back and must give exactly what plainReading builds.
        EXPECT_FALSE(Layout::readChat(path, 2).has_value());
        const Reading reading = Layout::read(path, 2);
        EXPECT_EQ(reading.kind, "text");
        EXPECT_EQ(reading, plainReading(path));
    }
}

TEST_F(LayoutReader, SnapsWithNoTextFailAsThePlainReaderFails) {
    const struct {
        const char* name;
        VImage image;
    } cases[] = {
        {"coloured rounded fills without text", test::emptyBubbles(560, 5)},
        {"a 1 × 4000 strip", test::canvas(1, 4000, {200, 220, 255})},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::string path = snap(image, "blank.png");
        try {
            Layout::read(path, 2);
            ADD_FAILURE() << "read a snap without text";
        } catch (const Fail& fail) {
            EXPECT_STREQ(fail.what(), "No text found in that box. Try a slightly bigger box.");
        }
    }
    // The failure comes before any translation is asked for, in both cases.
    EXPECT_EQ(translator.count(), 0u);
}

TEST_F(LayoutReader, WhatIsNoImageCannotBeOpened) {
    const fs::path path = home.path() / "not-an-image.jpg";
    // The name ends in .jpg but the content is text, so the error has to come from trying to
    // decode the file.
    test::writeFile(path, "plain words");
    try {
        Layout::read(path, 2);
        ADD_FAILURE() << "read a file that is no image";
    } catch (const Fail& fail) {
        EXPECT_STREQ(fail.what(), "Could not open the snap");
    }
}

}  // namespace
}  // namespace zelko
