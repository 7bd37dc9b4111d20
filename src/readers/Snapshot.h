#pragma once
// Shrinks a snap into a JPEG for the translation server: the longer side at
// most maxSide pixels, transparent areas flattened onto white.
#include <string>

namespace zelko::Snapshot {

// The JPEG bytes. quality runs from 0 to 1. Throws Fail("Could not open the
// snap"), Fail("Could not read the snap") or Fail("Could not prepare the snap").
std::string jpeg(const std::string& png, double maxSide, double quality);

}  // namespace zelko::Snapshot
