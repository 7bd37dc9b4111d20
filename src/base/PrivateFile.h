#pragma once
// Files we leave in the temporary directory (snap copies, black-and-white
// copies) are readable by the user alone: snaps show whatever was on screen.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelko::PrivateFile {

// Replaces whatever is at path (without following a link there) with a new
// file of mode 0600 holding bytes. Errors are the system's own.
void write(const std::string& path, const std::vector<uint8_t>& bytes);

// Copies the file at source to a new private file at destination. When it
// throws, nothing is left at destination.
void copy(const std::string& source, const std::string& destination);

// Removes the file at the path when it goes out of scope, however the scope
// ends; a file already gone is no error. For the snaps a reading consumes.
class Removal {
public:
    explicit Removal(std::string path) : path_(std::move(path)) {}
    ~Removal();
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

private:
    std::string path_;
};

}  // namespace zelko::PrivateFile
