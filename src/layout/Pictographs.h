#pragma once
// Emoji and other pictographs in a bubble's text: the engine has no letters
// for them and gives a guess of a sign or two ("69" for a smiling face, "©"
// or "¥" for a heart). Such a guess is told from real digits and signs by
// the picture: one blob of ink about as wide as it is tall, filling the
// word's box, read unsurely.
#include <vector>

#include "layout/Prepare.h"
#include "layout/Words.h"

namespace zelko::Layout {

// Below this the engine was unsure of a reading without letters; real
// digits and signs of a chat's size read at 85 and more.
inline constexpr float unsurePictograph = 75;

// Whether `word`, with its box in the pixels of `ink` (0 ink, 255 white), is
// a pictograph's guess: at most three characters and no letter, read below
// unsurePictograph, its box between four fifths and one and a half times as
// wide as tall, and one 8-connected blob of ink spanning most of the box.
bool isPictograph(const Word& word, const GrayPicture& ink);

// The word without a pictograph's guess read after a space at its end
// ("תודה 9" for "תודה ☺", the face at the word's left end, the end of a
// right-to-left word): at most three characters and no letter, over a blob
// at the box's left end about as wide as tall and nearly as tall as the
// word. Its box then starts right of the blob. Any other word as it is.
Word withoutTrailingGuess(const Word& word, const GrayPicture& ink);

// The words without the pictographs' guesses, whole or at a word's end.
std::vector<Word> withoutPictographs(const std::vector<Word>& words, const GrayPicture& ink);

}  // namespace zelko::Layout
