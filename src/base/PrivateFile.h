#pragma once
// Files we leave in the temporary directory (snap copies, black-and-white
// copies) are readable by the user alone: snaps show whatever was on screen.
#include <cstdint>
#include <string>
#include <vector>

namespace zelko::PrivateFile {

// Replaces whatever is at path (without following a link there) with a new
// file of mode 0600 holding bytes. Errors are the system's own.
void write(const std::string& path, const std::vector<uint8_t>& bytes);

// Copies the file at source to a new private file at destination. When it
// throws, nothing is left at destination.
void copy(const std::string& source, const std::string& destination);

}  // namespace zelko::PrivateFile
