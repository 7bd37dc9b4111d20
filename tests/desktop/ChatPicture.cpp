// Writes a group chat drawn as the layout reader's tests draw them (light
// theme: names above the other side's messages, one with a phone number,
// the user's own message on the right) to a PNG, and prints, one line each,
// what the popup should show for it when every line is translated by the
// tests' stand-in ("EN<line>"), in the order of the bubbles.
// Usage: chat_picture OUT.png
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ChatImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: chat_picture OUT.png\n");
        return 2;
    }
    using namespace zelko::test;
    startImages();
    const std::vector<ChatMessage> messages = {
        from("דנה", "", "מי מגיע לישיבה?", "09:02", {229, 66, 163}),
        from("Dana", "+972 52-555-0134", "אני אאחר קצת", "09:05"),
        own("אני מגיע", "09:06"),
        from("דנה", "", "מצוין, נתחיל בעשר\nבחדר הגדול", "09:07", {229, 66, 163}),
    };
    chatScreen(ChatTheme::light(), messages, 600, 20).pngsave(argv[1]);
    for (const ChatMessage& message : messages) {
        std::string flat = message.text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        std::printf("%s: EN<%s>\n", message.mine ? "Me" : message.sender.c_str(), flat.c_str());
    }
    return 0;
}
