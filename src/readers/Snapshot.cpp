/*
 * Passes its arguments unchanged to Imaging::jpeg, which does all the work.
 */
#include "readers/Snapshot.h"

#include "imaging/Imaging.h"

namespace zelko::Snapshot {

std::string jpeg(const std::string& png, double maxSide, double quality) {
    return Imaging::jpeg(png, maxSide, quality);
}

}  // namespace zelko::Snapshot
