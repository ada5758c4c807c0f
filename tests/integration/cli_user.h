// One user of fennel-cli for the tests that run the whole program: a home
// and a profile directory of its own, commands run as child processes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/record_file.h"
#include "config/user_info.h"
#include "platform/fs.h"
#include "tests/support/process.h"

namespace fennel {

// One user of fennel-cli with a home of its own (or a shared one).
class CliUser {
 public:
  explicit CliUser(const std::string& home, const std::string& user = "taro") : user_(user), home_(home) {
    // A profile directory each: two programs at once from one profile are
    // kept apart by the single-instance guard already.
    MakeDirs(home_ + "/profile-" + user);
    env_ = {{"FENNEL_HOME", home_}, {"FENNEL_PROFILE_DIR", home_ + "/profile-" + user}, {"FENNEL_PASSWORD", "pw"}};
  }

  test::ProcessResult Cli(std::vector<std::string> args, int timeoutMs = 120000) const {
    args.insert(args.begin(), {"--user", user_});
    return test::RunProcess(FENNEL_CLI_PATH, args, "", env_, timeoutMs);
  }

  // Made and set up for a POP server on 127.0.0.1.
  void Create(const std::string& account, int port, const std::string& mailDir, bool deleteFromServer) {
    ASSERT_EQ(Cli({"create-user"}).exitCode, 0);
    MakeDirs(mailDir);
    test::ProcessResult r = Cli({"set", "pop_server=127.0.0.1", "pop_port=" + std::to_string(port), "account=" + account,
                           "mail_password=pw-" + account, "mail_dir=" + mailDir,
                           std::string("leave_on_server=") + (deleteFromServer ? "0" : "1"), "server_timeout=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The Message-IDs of every mail the index on disk holds; each mail's file
  // must hold the Message-ID its record names (no file was overwritten).
  std::multiset<std::string> IndexedIds() const {
    std::multiset<std::string> ids;
    CUserInfo u;
    EXPECT_EQ(LoadRecordFile(home_ + "/" + user_ + ".id", u, false), RecordLoad::Ok);
    for (const auto& f : u.store.folders)
      for (const auto& m : f->mails) {
        if (m->state == CMailDetail::kDeleted) continue;
        ids.insert(m->messageId);
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(m->filePath, bytes) && bytes.find("Message-ID: " + m->messageId + "\r\n") == 0)
            << m->filePath << " does not hold " << m->messageId;
      }
    return ids;
  }

  const std::string& home() const { return home_; }
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

 private:
  std::string user_;
  std::string home_;
  std::map<std::string, std::string> env_;
};

}  // namespace fennel
