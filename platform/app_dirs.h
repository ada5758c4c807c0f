// Where the program keeps its files on Linux: the XDG base directories,
// unless the FENNEL_* variables say otherwise.
#pragma once

#include <string>

namespace fennel {

// $variable when it holds an absolute path, else ~/homeRelative (a
// relative or empty value is ignored, as the XDG base directory rules ask).
std::string XdgBaseDirectory(const char* variable, const std::string& homeRelative);

// The directory that stands for "where the executable is": the default home
// of the user ID files. $FENNEL_HOME, else $XDG_DATA_HOME/Fennel (by default
// ~/.local/share/Fennel). Created when missing.
std::string AppDataDirectory();

// The directory of "Fennel.ini" (and of the single-instance guard):
// $FENNEL_PROFILE_DIR, else $XDG_CONFIG_HOME/Fennel (by default
// ~/.config/Fennel). A profile an older Fennel left directly in
// $XDG_CONFIG_HOME is used there while the new place has none.
std::string ProfileDirectory();

}  // namespace fennel
