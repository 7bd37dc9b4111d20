/*
 * Puts a whole text, line breaks included, into one Reading item with its chat fields empty.
 */
#include "reading/TextReading.h"

#include "base/Fail.h"

namespace zelko::TextReading {

Reading of(const std::string& text, const std::function<std::string(const std::string&)>& english) {
    if (text.empty()) throw Fail(noText);
    return Reading{"text", {{"", "", "", false, text, english(text)}}};
}

}  // namespace zelko::TextReading
