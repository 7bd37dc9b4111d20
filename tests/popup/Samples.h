/*
 * Builds small fixed readings, and a chat of any length, so that tests can compare what a view
 * shows with known items. Each function returns a fresh value, which a test may change without
 * affecting another.
 */
#pragma once
// Readings the popup tests draw.
#include <string>

#include "reading/Reading.h"

namespace zelko::test {

inline Reading::Item message(std::string sender, std::string phone, std::string time, bool mine, std::string original,
                             std::string english) {
    return {std::move(sender), std::move(phone), std::move(time), mine, std::move(original), std::move(english)};
}

inline Reading chat() {
    // The three items differ in what they lack: Dana has a phone and a time, the user's message
    // has only a time, and Mom has neither.
    return {"chat",
            {message("Dana", "+972 50-123-4567", "10:41", false, "שלום, מה שלומך?", "Hello, how are you?"),
             message("", "", "10:42", true, "בסדר גמור, תודה", "Just fine, thanks"),
             message("Mom", "", "", false, "נתראה מחר ב-9", "See you tomorrow at 9")}};
}

inline Reading text() {
    return {"text",
            {{"", "", "", false, "הפגישה נדחתה למחר.", "The meeting was moved to tomorrow."},
             {"", "", "", false, "נא להביא את המסמכים.", "Please bring the documents."}}};
}

// n chat messages alternating between the user and a sender, with times.
inline Reading longChat(int count) {
    Reading reading{"chat", {}};
    for (int index = 0; index < count; ++index) {
        // Messages 1, 4, 7 and so on are the user's. The rest go by parity, so 0 and 2 are from
        // Avi and 3 and 5 from Dana.
        const bool mine = index % 3 == 1;
        // The minute runs from 10 to 59 and so keeps two digits; message 50 is back at 10:10.
        reading.items.push_back(message(mine ? "" : (index % 2 ? "Dana" : "Avi"), "", "10:" + std::to_string(10 + index % 50),
                                        mine, "הודעה מספר " + std::to_string(index) + " עם קצת טקסט בעברית",
                                        "Message number " + std::to_string(index) + " with some text in English"));
    }
    return reading;
}

}  // namespace zelko::test
