/*
 * Maps a name to a colour by hash, index and table lookup, with no stored state, so changing the
 * hash or the palette's order recolours senders.
 */
#include "popup/Colours.h"

#include <array>
#include <limits>

#include <unicode/unistr.h>

namespace zelko::Colours {

namespace {
constexpr std::array<Rgb, paletteSize> palette = {{
    {0.62, 0.25, 0.70},
    {0.00, 0.50, 0.45},
    {0.80, 0.35, 0.10},
    {0.15, 0.40, 0.80},
    {0.70, 0.20, 0.30},
    {0.45, 0.45, 0.10},
    {0.55, 0.35, 0.20},
}};
}  // namespace

std::int64_t nameHash(const std::string& name) {
    // Unsigned arithmetic wraps by definition; the bits are those of the
    // two's-complement signed hash.
    std::uint64_t hash = 5381;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    // Steps by whole code points, so a surrogate pair is hashed once, not as two halves.
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
        hash = hash * 33 + static_cast<std::uint32_t>(text.char32At(at));
    }
    return static_cast<std::int64_t>(hash);
}

int nameIndex(const std::string& name) {
    const std::int64_t hash = nameHash(name);
    // The minimum has no positive counterpart and negating it would overflow, so its magnitude is
    // written out.
    const std::uint64_t magnitude = hash == std::numeric_limits<std::int64_t>::min()
                                        ? std::uint64_t{1} << 63
                                        : static_cast<std::uint64_t>(hash < 0 ? -hash : hash);
    // "A" hashes to 5381 * 33 + 65 = 177638, which gives index 6.
    return static_cast<int>(magnitude % paletteSize);
}

// A negative index becomes a huge size_t, so at() throws for it too.
Rgb paletteEntry(int index) { return palette.at(static_cast<size_t>(index)); }

Rgb nameColour(const std::string& name) { return paletteEntry(nameIndex(name)); }

Rgb fill(bool mine, bool dark) {
    if (mine) return dark ? Rgb{0.00, 0.33, 0.27} : Rgb{0.85, 0.97, 0.82};
    return dark ? Rgb{0.22, 0.22, 0.22} : Rgb{1, 1, 1};
}

}  // namespace zelko::Colours
