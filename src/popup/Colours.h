#pragma once
// The chat bubbles' colours as plain sRGB values: the palette a sender's name
// is drawn in, picked by a hash of the name so the same person always gets
// the same colour, and the bubbles' fills for light and dark appearance.
#include <cstdint>
#include <string>

namespace zelko::Colours {

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr int paletteSize = 7;

// h = 5381, then h = h * 33 + c for every Unicode scalar c of the UTF-8 name,
// wrapping around in 64 bits. Bytes that are not UTF-8 count as U+FFFD.
std::int64_t nameHash(const std::string& name);
// The hash's magnitude modulo the palette size.
int nameIndex(const std::string& name);
Rgb paletteEntry(int index);
Rgb nameColour(const std::string& name);

// The bubble's background: the user's own messages green, the others white,
// or their dark counterparts.
Rgb fill(bool mine, bool dark);

}  // namespace zelko::Colours
