// The file of what each account's server holds that was taken before.
#include "store/pop_seen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

using Uids = std::unordered_map<std::string, int64_t>;
using Ids = std::unordered_set<std::string>;

TEST(PopSeenTest, AccountsComeBackAsWritten) {
  test::TempDir dir;
  const std::string path = dir / "taro.id.seen";
  {
    PopSeen seen(path);
    seen.Load();  // no file yet: nothing known
    EXPECT_TRUE(seen.Find("pop.example.jp", "taro").uids.empty());
    seen.Set("POP.Example.JP", "taro", {{{"u1", 1200}, {"u2", -1}}, {"<a@x>"}});
    seen.Set("pop.example.jp", "Taro", {{{"other", 5}}, {}});  // account names keep their case
    seen.Set("pop2.example.jp", "jiro", {{{"u1", 7}}, {}});
    // What a file could not hold is not kept: ids outside 0x21-0x7E, and
    // Message-IDs with the file's separators.
    seen.Set("pop3.example.jp", "saburo", {{{"a b", 1}, {"", 1}, {"ok", 2}}, {"<x\ty>", "<z@x>"}});
    ASSERT_TRUE(seen.Save());
  }
  PopSeen seen(path);
  seen.Load();
  EXPECT_EQ(seen.Find("pop.example.jp", "taro").uids, (Uids{{"u1", 1200}, {"u2", -1}}));
  EXPECT_EQ(seen.Find("pop.example.jp", "taro").messageIds, (Ids{"<a@x>"}));
  EXPECT_EQ(seen.Find("pop.example.jp", "Taro").uids, (Uids{{"other", 5}}));
  EXPECT_EQ(seen.Find("pop2.example.jp", "jiro").uids, (Uids{{"u1", 7}}));
  EXPECT_EQ(seen.Find("pop3.example.jp", "saburo").uids, (Uids{{"ok", 2}}));
  EXPECT_EQ(seen.Find("pop3.example.jp", "saburo").messageIds, (Ids{"<z@x>"}));
  EXPECT_TRUE(seen.Find("pop.example.jp", "hanako").uids.empty());
}

// A file that is not ours, or lines that do not read, are passed over:
// the check then falls back on Message-IDs, which loses nothing.
TEST(PopSeenTest, UnreadableFilesAndLinesArePassedOver) {
  struct Row {
    const char* name;
    std::string text;
    Uids uids;
  };
  const Row rows[] = {
      {"as written", "fennel-seen 1\na\th\tu\nu\t10\tx1\nu\t-1\tx2\n", {{"x1", 10}, {"x2", -1}}},
      {"another version", "fennel-seen 2\na\th\tu\nu\t10\tx1\n", {}},
      {"not ours", "hello\n", {}},
      {"empty", "", {}},
      {"ids before any account", "fennel-seen 1\nu\t10\tx0\na\th\tu\nu\t10\tx1\n", {{"x1", 10}}},
      {"bad sizes and fields", "fennel-seen 1\na\th\tu\nu\tten\tx1\nu\t\tx2\nu\t5\nu\t5\tx3\textra\nu\t5\tx4\n",
       {{"x4", 5}}},
      {"a last line cut off", "fennel-seen 1\na\th\tu\nu\t10\tx1\nu\t10\tx2", {{"x1", 10}}},
      {"unknown lines", "fennel-seen 1\na\th\tu\nz\twhat\nu\t3\tx1\n", {{"x1", 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    test::WriteFile(dir / "s", row.text);
    PopSeen seen(dir / "s");
    seen.Load();
    EXPECT_EQ(seen.Find("h", "u").uids, row.uids);
  }
}

TEST(PopSeenTest, NothingChangedWritesNothing) {
  test::TempDir dir;
  const std::string path = dir / "s";
  PopSeen seen(path);
  seen.Load();
  seen.Set("h", "u", {});
  ASSERT_TRUE(seen.Save());
  EXPECT_FALSE(FileExists(path)) << "nothing to remember: no file";
  seen.Set("h", "u", {{{"x", 1}}, {}});
  ASSERT_TRUE(seen.Save());
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  PopSeen again(path);
  again.Load();
  again.Set("h", "u", {{{"x", 1}}, {}});
  ASSERT_TRUE(again.Save());
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the same state was written again";

  // An unwritable place says so and keeps the old file.
  PopSeen nowhere(dir / "no such directory/s");
  nowhere.Set("h", "u", {{{"x", 1}}, {}});
  EXPECT_FALSE(nowhere.Save());
}

}  // namespace
}  // namespace fennel
