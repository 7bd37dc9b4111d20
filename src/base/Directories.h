#pragma once
// Where this user's files live: the home directory, the temporary directory and
// the XDG configuration and state folders. All follow the environment (HOME,
// TMPDIR, XDG_CONFIG_HOME, XDG_STATE_HOME), which is also how tests point them
// at scratch folders, so there is no separate fake. Nothing here creates a
// folder.
#include <string>

namespace zelko::Directories {

// $HOME, else the password database's entry; never ends in a slash.
std::string home();
// $TMPDIR, else /tmp; never ends in a slash.
std::string temporary();
// $XDG_CONFIG_HOME when it is an absolute path, else home() + "/.config".
std::string config();
// $XDG_STATE_HOME when it is an absolute path, else home() + "/.local/state":
// where a program keeps what it records for itself, such as its log.
std::string state();
// This program's executable and its folder, from /proc/self/exe; empty when
// the link cannot be read.
std::string executable();
// When a package upgrade or removal replaces the program's file while it
// runs, /proc/self/exe reads "PATH (deleted)": PATH is still where the
// program is installed (again, after an upgrade). Gives PATH for such a text
// and any other path unchanged.
std::string withoutDeletedMark(const std::string& path);
// The folder the program's own files are found from (the app module, the
// image module, the helpers, the data): the executable's folder, or the one
// a helper program named with findFilesAs().
std::string executableFolder();
// For a helper program that lives in libexec/zelko: from now on it finds the
// program's files as the executable in `folder` (bin/) does. Call it at the
// start of main, before any other thread runs.
void findFilesAs(const std::string& folder);

}  // namespace zelko::Directories
