#pragma once
// Snaps for the benchmarks, drawn with libvips the first time they are asked
// for and kept in a scratch folder for the rest of the run.
#include <filesystem>

namespace zelko::bench {

// A folder of this run's own under the system temporary directory.
const std::filesystem::path& scratch();

// A screenful of Hebrew paragraphs (`lines` lines each) in tinted cards on a
// light background, the way a chat or a web page looks; `scale` draws it for
// a denser screen.
std::filesystem::path screenSnap(int width, int height, int scale, int lines = 6);

}  // namespace zelko::bench
