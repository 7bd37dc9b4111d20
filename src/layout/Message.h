#pragma once
// What a bubble's recognised lines say: who wrote it (a first line in its own
// colour, with a phone number beside the name), when (the small time in the
// lower corner, with the ticks beside it), and the message itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/Picture.h"
#include "layout/Words.h"

namespace zelko::Layout {

// "10:45", "9:41", "21.07" (a colon misread as a full stop), "9:41PM".
bool isClock(std::string_view word);
// The clock in a word at a bubble's time corner, as isClock() reads it: the
// word itself, or the clock inside the ticks or a stray mark glued to it
// ("*--10:45", "ש-09:06"), or, when the word stands `apart` from the text
// (further than words are spaced), three or four digits that make a time
// read without its colon ("1044" for "10:44", "/י0908" for "09:08").
std::optional<std::string> clockIn(std::string_view word, bool apart);
// "AM", "pm", "a.m.".
bool isMeridiem(std::string_view word);

struct TimeMark {
    std::string time;        // "HH:MM" or "H:MM AM"
    size_t line = 0;         // the line holding it
    std::vector<size_t> words;  // its words and the marks beside it, to drop
};

// The time in the bubble's lower corner: a clock word (with its AM or PM) on
// one of the last lines, within the lower half of `bubble` and nearer one of
// its sides than the middle. The ticks and other short marks next to it go
// with it. Nothing when there is none.
std::optional<TimeMark> findTime(const std::vector<Line>& lines, const Box& bubble);

// Where the time stands when the engine read it as something else ("was’"
// for "10:45" and its ticks): the words at one end of the last line, apart
// from the rest of it by more than the text's height (or the whole last line
// under the text), against a side in the lower half, with hardly a letter
// (of both ends, the one with fewer). The box around them, or nothing when there are none.
std::optional<Box> timeCorner(const std::vector<Line>& lines, const Box& bubble);

struct SenderLine {
    std::string sender;
    std::string phone;
    bool operator==(const SenderLine&) const = default;
};

// A sender line split into the name and the phone number beside it: the
// words made of digits and "+()-." are the number, put together from left to
// right as numbers are written in any script, when they hold seven digits or
// more. A line with a number and no name gives the number as both.
SenderLine splitSender(const Line& line);

// Whether the first line is a sender's name: its ink differs from the ink the
// other lines share. Lines without ink (nothing measured) take no part.
bool firstLineStandsOut(const std::vector<std::optional<Colour>>& inks);

// The colour of the ink inside a box of the bubble's own pixels: the mean of
// the pixels furthest from the fill. Nothing when the box holds no ink.
std::optional<Colour> inkIn(const Picture& bubble, const Colour& fill, const Box& box);

struct MessageParts {
    std::string sender;
    std::string phone;
    std::string time;
    std::string original;  // tidied as the free reader tidies
    bool operator==(const MessageParts&) const = default;
};

// The parts of one bubble from its lines (in the bubble's own pixels, the
// bubble's picture given for the ink colours).
MessageParts compose(const std::vector<Line>& lines, const Picture& bubble, const Colour& fill);

}  // namespace zelko::Layout
