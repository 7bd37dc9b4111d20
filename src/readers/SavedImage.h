#pragma once
// The --ocr mode: the free reader's two steps on a saved image, printed with
// their timings so that a script can compare them.
#include <ostream>
#include <string>
#include <vector>

namespace zelko::SavedImage {

// Copies the image to "ocrtest.png" in the temporary directory, recognises
// it, prints "--- original (N.NNs)" and the text, then (unless args hold
// --no-translate) translates it and prints "--- english [code] (N.NNs total)"
// and the English. A failure prints "error: " and its description. It never
// throws; the caller ends the process with status 0 afterwards.
void run(const std::string& path, const std::vector<std::string>& args, std::ostream& out);

}  // namespace zelko::SavedImage
