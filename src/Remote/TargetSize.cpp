// The re-encoded snap's size, shared by the program and its image module.
#include <algorithm>

#include "Remote/Snapshot.h"

namespace zelko::Snapshot {

Size targetSize(int width, int height, double maxSide) {
    const double scale = std::min(1.0, maxSide / static_cast<double>(std::max(width, height)));
    return {static_cast<int>(width * scale), static_cast<int>(scale * height)};
}

}  // namespace zelko::Snapshot
