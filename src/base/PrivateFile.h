#pragma once
// Files we leave in the temporary directory (snap copies, black-and-white
// copies) are readable by the user alone: snaps show whatever was on screen.
// The temporary directory is shared by every user, so names there are never
// fixed: a fixed name is one anyone can plant a link at, or read.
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

// Makes the folder at path, mode 0700, when nothing is there, and says
// whether it can be trusted: a folder (not a link to one) that this user
// owns and no one else may enter. For a name both ends of a rendezvous must
// know in a shared folder, which cannot be unpredictable.
bool ownFolder(const std::string& path);

// A new folder of mode 0700 with an unpredictable name ("zelko-XXXXXX") in
// the temporary directory, removed with everything in it when it goes out
// of scope, however the scope ends. What is made in it (a working copy and
// whatever the readers derive from it beside it) is out of other users'
// reach whatever its name. Throws the system's error when it cannot be made.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    // Leaves the folder in place at the end, for whoever looks into it.
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace zelko::PrivateFile
