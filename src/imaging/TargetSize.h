#pragma once
// The size a snap is shrunk to before it goes to the translation server,
// shared by the program and its image module.
namespace zelko::Imaging {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The target size: the scale is maxSide over the longer side, never above 1,
// and each side is truncated to whole pixels.
Size targetSize(int width, int height, double maxSide);

}  // namespace zelko::Imaging
