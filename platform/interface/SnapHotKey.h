#pragma once
// The keys that start a snap, defined once: the X11 grab, the GlobalShortcuts
// portal's preferred trigger, the selection screen's own check while the
// keyboard is ours, and every text that names the keys to the user take
// them from here.
#include <string>

#include "platform/KeyNames.h"

namespace zelko::platform {

struct KeyChord {
    enum Modifier : unsigned { control = 1u << 0, super = 1u << 1 };
    // The letter in lower case, as an X11 keysym and a portal trigger write it.
    char key = 0;
    unsigned modifiers = 0;
    // The portal's trigger in its own notation (modifiers in capitals, the
    // key as its keysym) and the description the desktop's settings list.
    const char* portalTrigger = "";
    const char* portalDescription = "";

    constexpr bool has(Modifier modifier) const { return (modifiers & modifier) != 0; }
};

inline constexpr KeyChord snapHotKey{'t', KeyChord::control | KeyChord::super, "CTRL+LOGO+t", "Translate an area"};

// The keys as the menu, the sentences and the log name them: "Ctrl+Super+T".
inline std::string keyNames(const KeyChord& chord) {
    std::string keys;
    if (chord.has(KeyChord::control)) keys += "ctrl+";
    if (chord.has(KeyChord::super)) keys += "super+";
    return KeyNames::forLinux(keys + chord.key);
}

}  // namespace zelko::platform
