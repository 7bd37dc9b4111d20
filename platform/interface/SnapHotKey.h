#pragma once
// The keys that start a snap, defined once: the X11 grab, the GlobalShortcuts
// portal's preferred trigger, the selection screen's own check while the
// keyboard is ours, and every text that names the keys to the user take
// them from here.
#include <cctype>
#include <string>

namespace zelko::platform {

struct KeyChord {
    enum Modifier : unsigned { control = 1u << 0, super = 1u << 1 };
    // The letter in lower case, as an X11 keysym and a portal trigger write it.
    char key = 0;
    unsigned modifiers = 0;
    // How a menu shows the keys, short: "Ctrl+Super+T".
    const char* name = "";
    // The portal's trigger in its own notation (modifiers in capitals, the
    // key as its keysym) and the description the desktop's settings list.
    const char* portalTrigger = "";
    const char* portalDescription = "";

    constexpr bool has(Modifier modifier) const { return (modifiers & modifier) != 0; }
};

inline constexpr KeyChord snapHotKey{'t', KeyChord::control | KeyChord::super, "Ctrl+Super+T", "CTRL+LOGO+t",
                                     "Translate an area"};

// The keys in whole words joined by separator, as sentences name them:
// "Control + Super + T" with " + ".
inline std::string spelledOut(const KeyChord& chord, const std::string& separator) {
    std::string words;
    if (chord.has(KeyChord::control)) words += "Control" + separator;
    if (chord.has(KeyChord::super)) words += "Super" + separator;
    return words + static_cast<char>(std::toupper(static_cast<unsigned char>(chord.key)));
}

}  // namespace zelko::platform
