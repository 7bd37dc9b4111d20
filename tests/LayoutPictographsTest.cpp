// Emoji read by the engine as a sign or two are dropped from a bubble's
// words; real digits, signs and letters stay, however they look.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/Pictographs.h"

namespace zelko {
namespace {

using Layout::Box;
using Layout::GrayPicture;
using Layout::Word;

// A white picture with black shapes drawn into it.
struct Sketch {
    GrayPicture picture{100, 60, std::vector<uint8_t>(100 * 60, 255)};
    void dot(int x, int y) {
        if (x >= 0 && y >= 0 && x < picture.width && y < picture.height) picture.pixels[size_t(y) * picture.width + x] = 0;
    }
    void ring(int centreX, int centreY, int radius) {
        for (int y = centreY - radius - 1; y <= centreY + radius + 1; ++y)
            for (int x = centreX - radius - 1; x <= centreX + radius + 1; ++x)
                if (std::abs(std::hypot(x - centreX, y - centreY) - radius) < 1.5) dot(x, y);
    }
    void bar(int left, int top, int width, int height) {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) dot(x, y);
    }
};

Word read(const std::string& text, Box box, float confidence) {
    Word word;
    word.box = box;
    word.text = text;
    word.confidence = confidence;
    return word;
}

TEST(LayoutPictographs, OnlyAnUnsureSignlessGuessOverOneSquareBlobGoes) {
    Sketch face;  // a smiling face's outline, with eyes inside
    face.ring(30, 30, 14);
    face.bar(24, 24, 3, 3), face.bar(34, 24, 3, 3);
    Sketch digits;  // two blobs side by side, as "69" is drawn
    digits.ring(20, 30, 9);
    digits.ring(42, 30, 9);
    Sketch stroke;  // one tall narrow blob, as "1" is drawn
    stroke.bar(30, 10, 6, 30);
    Sketch dash;  // one wide blob
    dash.bar(10, 28, 40, 5);
    const Box faceBox{15, 15, 31, 31}, digitsBox{10, 14, 43, 32}, strokeBox{30, 10, 6, 30};
    const struct {
        const char* name;
        const Sketch& ink;
        Word word;
        bool pictograph;
    } cases[] = {
        {"a face read as digits", face, read("69", faceBox, 60), true},
        {"a face read as a sign", face, read("©", faceBox, 49), true},
        {"a sure reading stays", face, read("69", faceBox, 90), false},
        {"a reading with a letter stays", face, read("ם", faceBox, 60), false},
        {"a long reading stays", face, read("1234", faceBox, 60), false},
        {"digits drawn apart stay", digits, read("69", digitsBox, 60), false},
        {"a narrow blob stays", stroke, read("1", strokeBox, 60), false},
        {"a wide blob stays", dash, read("—", {10, 28, 40, 5}, 60), false},
    };
    for (const auto& [name, ink, word, pictograph] : cases) EXPECT_EQ(Layout::isPictograph(word, ink.picture), pictograph) << name;

    const std::vector<Word> words = {read("תודה", {50, 15, 40, 25}, 92), read("69", faceBox, 60)};
    const std::vector<Word> kept = Layout::withoutPictographs(words, face.picture);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().text, "תודה");
}

TEST(LayoutPictographs, AGuessAtAWordsEndOverAFaceGoes) {
    // A face at the left end of a Hebrew word, as "תודה ☺" is drawn.
    Sketch faced;
    faced.ring(16, 30, 14);
    faced.bar(40, 22, 4, 20), faced.bar(50, 22, 4, 20), faced.bar(60, 22, 4, 20);
    // A narrow digit there instead.
    Sketch digit;
    digit.bar(4, 22, 5, 20);
    digit.bar(40, 22, 4, 20), digit.bar(50, 22, 4, 20);
    // A small dot there.
    Sketch dot;
    dot.bar(4, 36, 6, 6);
    dot.bar(40, 16, 4, 28), dot.bar(50, 16, 4, 28);
    const Box word{1, 15, 64, 31};
    const struct {
        const char* name;
        const Sketch& ink;
        std::string text;
        std::string kept;
        int left;
    } cases[] = {
        {"a digit read for a face goes", faced, "תודה 9", "תודה", 32},
        {"two signs read for a face go", faced, "תודה ©9", "תודה", 32},
        {"a letter after the space stays", faced, "תודה לך", "תודה לך", 1},
        {"a real digit stays", digit, "שלום 1", "שלום 1", 1},
        {"a small blob stays", dot, "שלום .", "שלום .", 1},
        {"a word without a space stays", faced, "תודה9", "תודה9", 1},
    };
    for (const auto& [name, ink, text, kept, left] : cases) {
        SCOPED_TRACE(name);
        const Word result = Layout::withoutTrailingGuess(read(text, word, 79), ink.picture);
        EXPECT_EQ(result.text, kept);
        EXPECT_EQ(result.box.left, left);
        EXPECT_EQ(result.box.right(), word.right());
    }
}

}  // namespace
}  // namespace zelko
