// The files' places: the FENNEL_* variables first, then the XDG base
// directories (absolute values only), then their defaults under $HOME.
#include "platform/app_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "platform/fs.h"
#include "platform/profile.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Sets (or unsets) the variables for one case and puts them back after.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct DirCase {
  const char* what;
  std::optional<std::string> fennel;  // FENNEL_PROFILE_DIR or FENNEL_HOME, relative to the temp dir
  std::optional<std::string> xdg;     // XDG_CONFIG_HOME or XDG_DATA_HOME; "/" prefix: under the temp dir
  std::string want;                   // relative to the temp dir
};

std::optional<std::string> Under(const test::TempDir& t, const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  if (!v->empty() && (*v)[0] == '/') return t.path() + *v;
  return v;  // relative or empty: as given
}

TEST(AppDirsTest, ProfileDirectoryFollowsFennelThenXdgThenHome) {
  const DirCase cases[] = {
      {"FENNEL_PROFILE_DIR wins over XDG", std::string("/fennel"), std::string("/xdg"), "/fennel"},
      {"XDG_CONFIG_HOME", std::nullopt, std::string("/xdg"), "/xdg/Fennel"},
      {"nothing set", std::nullopt, std::nullopt, "/home/.config/Fennel"},
      {"empty XDG value", std::nullopt, std::string(""), "/home/.config/Fennel"},
      {"relative XDG value is ignored", std::nullopt, std::string("rel/config"), "/home/.config/Fennel"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir t;
    ScopedEnv env({{"HOME", t / "home"},
                   {"FENNEL_PROFILE_DIR", Under(t, c.fennel)},
                   {"XDG_CONFIG_HOME", Under(t, c.xdg)}});
    EXPECT_EQ(ProfileDirectory(), t.path() + c.want);
    EXPECT_EQ(Profile::DefaultPath(), t.path() + c.want + "/Fennel.ini");
  }
}

TEST(AppDirsTest, AppDataDirectoryFollowsFennelThenXdgThenHomeAndIsMade) {
  const DirCase cases[] = {
      {"FENNEL_HOME wins over XDG", std::string("/fennel"), std::string("/xdg"), "/fennel"},
      {"XDG_DATA_HOME", std::nullopt, std::string("/xdg"), "/xdg/Fennel"},
      {"nothing set", std::nullopt, std::nullopt, "/home/.local/share/Fennel"},
      {"relative XDG value is ignored", std::nullopt, std::string("rel/data"), "/home/.local/share/Fennel"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir t;
    ScopedEnv env({{"HOME", t / "home"}, {"FENNEL_HOME", Under(t, c.fennel)}, {"XDG_DATA_HOME", Under(t, c.xdg)}});
    EXPECT_EQ(AppDataDirectory(), t.path() + c.want);
    EXPECT_TRUE(DirExists(t.path() + c.want));
  }
}

// A profile an older Fennel wrote straight into ~/.config is not lost: it
// is read (and written) there until ~/.config/Fennel has one.
TEST(AppDirsTest, OlderProfileInTheConfigDirectoryStaysInUse) {
  test::TempDir t;
  ScopedEnv env({{"HOME", t / "home"}, {"FENNEL_PROFILE_DIR", std::nullopt}, {"XDG_CONFIG_HOME", t / "config"}});
  MakeDirs(t / "config/Fennel");
  test::WriteFile(t / "config/Fennel.ini", "[Fennel]\r\nLastUser=taro\r\n");
  EXPECT_EQ(ProfileDirectory(), t / "config");
  EXPECT_EQ(Profile(Profile::DefaultPath()).GetString("Fennel", "LastUser", ""), "taro");

  test::WriteFile(t / "config/Fennel/Fennel.ini", "[Fennel]\r\nLastUser=jiro\r\n");
  EXPECT_EQ(ProfileDirectory(), t / "config/Fennel");
  EXPECT_EQ(Profile(Profile::DefaultPath()).GetString("Fennel", "LastUser", ""), "jiro");
}

}  // namespace
}  // namespace fennel
