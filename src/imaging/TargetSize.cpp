/*
 * Scales both sides by one common factor, keeping proportions.
 */
#include <algorithm>

#include "imaging/TargetSize.h"

namespace zelko::Imaging {

Size targetSize(int width, int height, double maxSide) {
    const double scale = std::min(1.0, maxSide / static_cast<double>(std::max(width, height)));
    // 1000 x 333 with maxSide 500: scale 0.5, giving 500 x 166.
    return {static_cast<int>(width * scale), static_cast<int>(scale * height)};
}

}  // namespace zelko::Imaging
