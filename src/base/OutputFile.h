#pragma once
// The files the command-line modes write where the user asked (--menubar-icon,
// --preview): ordinary files with the user's usual mode, unlike PrivateFile's.
// Both calls throw Fail with words that name the file and the cause, which
// the modes print as they are.
#include <string>
#include <string_view>

namespace zelko::OutputFile {

// Throws when no file can be made at the path because its folder is missing
// or is no folder. The modes check before their work, so that a reading of
// several seconds is not lost to a mistyped folder.
void checkFolder(const std::string& path);

// Writes the bytes to the path, replacing what was there.
void write(const std::string& path, std::string_view bytes);

}  // namespace zelko::OutputFile
