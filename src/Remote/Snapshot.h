#pragma once
// Shrinks a snap into a JPEG for the translation server: the longer side at
// most maxSide pixels, transparent areas flattened onto white.
#include <string>

namespace zelko::Snapshot {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The target size: the scale is maxSide over the longer side, never above 1,
// and each side is truncated to whole pixels.
Size targetSize(int width, int height, double maxSide);

// The JPEG bytes. quality runs from 0 to 1. Throws Fail("Could not open the
// snap"), Fail("Could not read the snap") or Fail("Could not prepare the snap").
std::string jpeg(const std::string& png, double maxSide, double quality);

}  // namespace zelko::Snapshot
