/*
 * Resolves the program's directories from environment variables, with paths under the home
 * directory as fallbacks; AppDataDirectory also creates its directory.
 */
#include "platform/app_dirs.h"

#include "platform/fs.h"
#include "platform/profile.h"

namespace fennel {

std::string XdgBaseDirectory(const char* variable, const std::string& homeRelative) {
  std::string dir = GetEnvCp932(variable);
  // A value that does not start with '/' is treated as unset.
  if (!dir.empty() && dir[0] == '/') return dir;
  return JoinPath(HomeDir(), homeRelative);
}

std::string AppDataDirectory() {
  std::string dir = GetEnvCp932("FENNEL_HOME");
  if (dir.empty()) dir = JoinPath(XdgBaseDirectory("XDG_DATA_HOME", ".local/share"), "Fennel");
  dir = AbsolutePath(dir);
  MakeDirs(dir);
  return dir;
}

std::string ProfileDirectory() { return AbsolutePath(Profile::DefaultDirectory()); }

}  // namespace fennel
