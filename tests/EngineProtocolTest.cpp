#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineProtocol.h"

namespace zelko {
namespace {

namespace Protocol = EngineProtocol;

// Feeds the bytes in pieces of the given size and returns the reader with
// the number of bytes it used.
std::pair<Protocol::Reader, size_t> read(const std::string& bytes, size_t piece) {
    Protocol::Reader reader;
    size_t used = 0;
    for (size_t at = 0; at < bytes.size(); at += piece)
        used += reader.feed(std::string_view(bytes).substr(at, piece));
    return {reader, used};
}

TEST(EngineProtocolReader, GathersOneMessageFromPiecesOfAnySize) {
    const std::string message = Protocol::message("text", "שלום\nworld");
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, message.size()}) {
        const auto [reader, used] = read(message + "text 2\nxy", piece);
        ASSERT_TRUE(reader.complete()) << piece;
        EXPECT_EQ(reader.header().word, "text");
        EXPECT_EQ(reader.body(), "שלום\nworld");
        // The next message's bytes are left for the next reader.
        EXPECT_EQ(used, message.size()) << piece;
    }
}

TEST(EngineProtocolReader, ATruncatedMessageIsNeitherCompleteNorMalformed) {
    const auto [reader, used] = read("text 10\nabc", 2);
    EXPECT_TRUE(reader.hasHeader());
    EXPECT_FALSE(reader.complete());
    EXPECT_FALSE(reader.malformed());
    EXPECT_EQ(used, 11u);
}

TEST(EngineProtocolReader, RejectsMalformedHeaders) {
    const std::vector<std::string> headers = {
        "text\n", " 3\nabc", "text -1\n", "text 3x\nabc", "text \n", std::string(100, 'a') + " 1\nb",
    };
    for (const std::string& bytes : headers) {
        const auto [reader, used] = read(bytes, 1);
        EXPECT_TRUE(reader.malformed()) << bytes;
        EXPECT_FALSE(reader.complete()) << bytes;
        // Nothing is taken past the point where the header went wrong.
        EXPECT_LE(used, bytes.size());
    }
}

TEST(EngineProtocolReader, AnEmptyBodyCompletesWithTheHeader) {
    const auto [reader, used] = read(Protocol::message("unreadable", ""), 4);
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(reader.header().word, "unreadable");
    EXPECT_EQ(reader.body(), "");
}

}  // namespace
}  // namespace zelko
