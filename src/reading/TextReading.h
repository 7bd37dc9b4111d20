#pragma once
// The last step of every free reader, on the desktop and on the server: the
// recognised text of a snap that is no chat becomes one block with its
// English.
#include <functional>
#include <string>

#include "reading/Reading.h"

namespace zelko::TextReading {

inline constexpr const char* noText = "No text found in that box. Try a slightly bigger box.";

// Throws Fail(noText) when the text is empty, without asking for English;
// otherwise one "text" item with the text and english(text). Whatever
// english() throws passes through, for each caller words it its own way.
Reading of(const std::string& text, const std::function<std::string(const std::string&)>& english);

}  // namespace zelko::TextReading
