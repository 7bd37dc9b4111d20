#pragma once
// The layout reader: a snap read as a chat from its layout alone, without
// any model. Message bubbles are found by their fills, each is prepared with
// its own polarity and read by the OCR engine with word boxes, and each gives
// one item with whose it is, the sender, the time and the text; all bubbles
// are translated with as few web-translate requests as keep them apart.
// Snaps that are no chat get exactly what the plain free reader gives.
//
// For a server that has no vision model, or whose model failed: call read()
// with the snap written to a file (JPEG or PNG) in place of the plain free
// reader, or readChat() first and its own plain reader when that gives
// nothing. Both block; `stop` cancels the translation.
#include <optional>
#include <stop_token>
#include <string>

#include "reading/Reading.h"
#include "layout/Recognition.h"

namespace zelko::Layout {

// A reading of kind "chat", one item per bubble top to bottom, or nothing when
// the snap shows fewer than two bubbles with text. Bubbles are read enlarged
// three times on screens of less than 1.5 pixels per point, twice on others. Throws Fail when the snap
// cannot be opened or the engine is missing, and what Translator::toEnglish
// throws when no translation can be had.
std::optional<Reading> readChat(const std::string& image, double pixelsPerPoint, std::stop_token stop = {},
                                std::optional<Recognition> recognition = std::nullopt);

// One engine run per bubble when the warm engine keeps the language data
// loaded (it read our chats better, and sooner), one run over all bubbles when
// each run of the stock command must load it again.
Recognition fastestRecognition();

// readChat(), or for a snap that is no chat the plain free reader's one
// "text" item: the tidied OCR text of the whole snap and its English. Throws
// Fail("No text found in that box. Try a slightly bigger box.") when the
// plain reader finds no text.
Reading read(const std::string& image, double pixelsPerPoint, std::stop_token stop = {});

}  // namespace zelko::Layout
