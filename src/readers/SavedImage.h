#pragma once
// The --ocr mode: the free reader's two steps on a saved image, printed with
// their timings so that a script can compare them; and the private working
// copy that it and --preview read instead of the user's file.
#include <ostream>
#include <string>
#include <vector>

#include "base/PrivateFile.h"

namespace zelko::SavedImage {

// A copy of the image in a private folder of its own in the temporary
// directory (see PrivateFile::Folder), where the readers also leave what
// they derive from it; the folder goes with this object, however its scope
// ends, unless OV_KEEP asks to keep the working files. Throws Fail
// "Could not open the snap: PATH: " and the cause when the input is missing
// or unreadable (the system's words), is no image, or holds more pixels than
// a snap may.
class WorkingCopy {
public:
    explicit WorkingCopy(const std::string& input);
    const std::string& path() const { return path_; }

private:
    PrivateFile::Folder folder_;
    std::string path_;
};

// Reads a working copy of the image, prints "--- original (N.NNs)" and the
// text, then (unless args hold --no-translate) translates it and prints
// "--- english [code] (N.NNs total)" and the English. A failure prints
// "error: " and its description. Returns the status to end with: 1 after a
// failure, else 0. It never throws.
int run(const std::string& path, const std::vector<std::string>& args, std::ostream& out);

}  // namespace zelko::SavedImage
