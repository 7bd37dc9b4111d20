#pragma once
// What the benchmark programs share: snaps drawn with libvips the first time
// they are asked for and kept in a scratch folder for the rest of the run,
// the process's own memory figures, and the run itself.
#include <filesystem>
#include <string>

namespace zelko::bench {

// A folder of this run's own under the system temporary directory.
const std::filesystem::path& scratch();

// A screenful of Hebrew paragraphs (`lines` lines each) in tinted cards on a
// light background, the way a chat or a web page looks; `scale` draws it for
// a denser screen.
std::filesystem::path screenSnap(int width, int height, int scale, int lines = 6);

// A field of /proc/self/status ("VmRSS", "VmHWM") in megabytes. A spawned
// process inherits its parent's ru_maxrss across exec, so a fresh process
// reads its own high-water mark here instead.
double statusMegabytes(const std::string& field);

// Runs the benchmarks named on the command line, then removes the scratch
// folder; the program's exit status.
int runBenchmarks(int& argc, char** argv);

}  // namespace zelko::bench
