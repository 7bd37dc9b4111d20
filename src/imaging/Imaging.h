#pragma once
// The program's image work (decoding snaps, PNG and JPEG encoding), done by
// the image module: a library of our own that links libvips and is loaded
// only when a snap is read, from <bin>/../lib/<architecture>/zelko beside the program, in
// the build tree as when installed. Start-up never loads the image stack.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/TargetSize.h"

namespace zelko::Imaging {

struct Gray {
    int width = 0;
    int height = 0;
    // One byte a pixel, rows top to bottom.
    std::vector<uint8_t> pixels;
};

// The image file flattened onto white, as 8-bit gray, enlarged `upscale`
// times with a cubic kernel. Throws Fail("Could not open the snap") or
// Fail("Could not read the snap").
Gray gray(const std::string& source, int upscale);

// The image file's size in pixels, from its header alone. Throws Fail with
// the cause in words ("not an image Zelko reads", or how many pixels it
// holds above the most a snap may hold) when a snap of it could not be opened
// for either reason; a file that cannot be read at all reads as no image.
Size size(const std::string& source);

// width × height gray pixels as a PNG. Throws Fail("Could not prepare the snap").
std::vector<uint8_t> png(std::span<const uint8_t> pixels, int width, int height);

// The image file as a JPEG for the translation server (see Snapshot::jpeg).
std::string jpeg(const std::string& source, double maxSide, double quality);

// Every call above first loads the module, once per process; when it cannot,
// they throw Fail(missingModule + what the loader said).
inline constexpr const char* missingModule = "Zelko's image library could not be loaded: ";

// Loads the module now, on this thread. Throws as the calls above do.
void load();

// Opens the module's file now and keeps it open, so that a later load reads
// this very file even when a package upgrade or removal has replaced or
// deleted it since: a running agent keeps working with the module it was
// built with until it quits. Call it once at the start of a long-lived
// process; when the file cannot be opened, loading goes by its path.
void hold();
// The same for a module file another process holds for this one: the reader
// process is handed the agent's held module as /proc/<agent>/fd/<n>.
void hold(const std::string& path);

// Starts loading the module on a thread of its own, once per process, so
// that the snap being taken finds it ready. A failure is left for the
// reading itself to report.
void preload();

// Where the module is looked for: lib/<architecture>/zelko/libzelko-imaging.so under the
// folder above this program's own, never a path the environment or the
// working folder could choose. Empty when the program's path is unknown.
std::optional<std::string> modulePath();

}  // namespace zelko::Imaging
