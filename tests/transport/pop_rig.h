// What the POP3 session tests share: a user in a temporary directory, the
// manual loop and clock, a window that records what the session tells it,
// and the fake server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/mail_app.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "store/mail_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/transport/fake_pop.h"
#include "transport/pop_socket.h"

namespace fennel::test {

// Stands in for the window the session reports to: each call is recorded or counted so tests can
// check what the session said and when.
class RecordingOwner : public PopOwner {
 public:
  struct Message {
    unsigned msg;
    uintptr_t wParam;
    std::vector<std::string> names;  // WM_POP_DONE: the temporary files
    // Taken from pop_.sent.size() at the moment of SendMessage; DoneNames compares it with the
    // final count to show the message came only after the last command.
    size_t sentBefore;               // commands the client had sent by then
  };
  struct Tick {
    unsigned id;
    int64_t atMs;
  };

  RecordingOwner(const Clock& clock, const FakePop& pop) : clock_(clock), pop_(pop) {}

  intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    Message m{msg, wParam, {}, pop_.sent.size()};
    // For WM_POP_DONE a nonzero lParam is read as the address of a vector of names and copied, so
    // the record does not depend on that vector living on.
    if (msg == WM_POP_DONE && lParam) m.names = *reinterpret_cast<std::vector<std::string>*>(lParam);
    messages.push_back(m);
    return 0;
  }
  // Stamped with the rig's manual clock, so with a 60000 ms timeout the probe is recorded at 30000
  // and the timeout at 60000.
  void OnTimer(unsigned id) override { ticks.push_back({id, clock_.MonotonicMs()}); }
  void SetProgressRange(int count) override { progressRange = count; }
  void ActivateOwner() override { ++activations; }
  void ShowReceiveAnimation() override { ++animations; }
  void OnServerClosed() override { ++serverClosed; }
  void OnServerSilent() override { ++serverSilent; }
  void OnFailure(const std::string& text) override { failures.push_back(text); }

  // Keeps the recorded order, so repeated ticks of one id come out oldest first.
  std::vector<int64_t> TicksOf(unsigned id) const {
    std::vector<int64_t> at;
    for (const Tick& t : ticks)
      if (t.id == id) at.push_back(t.atMs);
    return at;
  }

  std::vector<Message> messages;
  std::vector<Tick> ticks;
  int progressRange = -1;
  int activations = 0;
  int animations = 0;
  int serverClosed = 0;
  int serverSilent = 0;
  std::vector<std::string> failures;

 private:
  const Clock& clock_;
  const FakePop& pop_;
};

// Members are built in declaration order: the directory, clock, profile and app before the loop,
// the fake server and the owner, and the session last because it takes all of them.
class PopRig {
 public:
  static constexpr const char* kServer = "pop.example.jp";

  PopRig() {
    SetCurrentClock(&clock);  // temporary file names and record dates
    MakeDirs(mailDir());
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.mailDir = mailDir();
    u.popServer = kServer;
    u.popPort = 110;
    u.account = "taro";
    u.mailPassword = "secret";
    // With 0 minutes the logon timeout comes out as one minute, as the timer tests expect.
    u.serverTimeout = 0;
  }
  // Puts back the clock that was current before this rig, or nullptr if that was this rig's own,
  // so no pointer to the destroyed clock stays current.
  virtual ~PopRig() { SetCurrentClock(previousClock_ == &clock ? nullptr : previousClock_); }

  std::string mailDir() const { return dir / "mail"; }

  // Port, password, server and account match the user set up in the constructor.
  bool Start(bool deleteFlag = false, bool authOnly = false, bool listMode = false) {
    return session.Start(deleteFlag, 110, "secret", kServer, "taro", authOnly, listMode);
  }

  void Talk(const std::vector<std::string>& rows) { pop.talk(rows); }
  static std::vector<std::string> Logon(const std::string& statReply) { return FakePop::Logon(statReply); }
  // The logon of a receive run (see FakePop::ReceiveLogon).
  static std::vector<std::string> ReceiveLogon(const std::string& statReply, bool leaveOnServer = true) {
    return FakePop::ReceiveLogon(statReply, leaveOnServer);
  }

  // The names of the only WM_POP_DONE, which came after everything was sent.
  std::vector<std::string> DoneNames() {
    EXPECT_EQ(owner.messages.size(), 1u);
    if (owner.messages.empty()) return {};
    EXPECT_EQ(owner.messages[0].msg, WM_POP_DONE);
    EXPECT_EQ(owner.messages[0].sentBefore, pop.sent.size()) << "WM_POP_DONE before the end";
    return owner.messages[0].names;
  }
  std::string Stored(const std::string& name) const { return ReadFile(JoinPath(mailDir(), name)); }
  std::vector<std::string> FilesInMailDir() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload gives an empty list for a missing directory instead of throwing;
    // sorting makes the result comparable with DoneNames.
    for (const auto& e : std::filesystem::directory_iterator(mailDir(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A mail already in the store, by its Message-ID.
  void StoreMailWithId(const std::string& id) {
    auto m = std::make_unique<CMailDetail>();
    m->messageId = id;
    // No file is written there; only the Message-ID is used, to make the session treat a message
    // as known.
    m->filePath = JoinPath(mailDir(), "RCVaaaaa.tmp");
    app.user().store.FolderOrCreate(kInboxFolder)->AddMail(std::move(m));
  }
  // An entry of the server mail list.
  CCommonDetail* ServerListEntry(int number, int action, const std::string& server = kServer,
                                 const std::string& account = "taro") {
    // Fields: s holds from, subject, server and account; i holds number, action (2 marks delete)
    // and size, here 100 per number, e.g. 300 for number 3.
    auto e = std::make_unique<CCommonDetail>();
    e->s[0] = "from " + std::to_string(number);
    e->s[1] = "subject " + std::to_string(number);
    e->s[2] = server;
    e->s[3] = account;
    e->i[0] = number;
    e->i[1] = action;
    e->i[2] = 100 * number;
    app.transfer.pendingServerList.push_back(std::move(e));
    // The entry stays owned by the list; the pointer stays valid while the list keeps it, even if
    // the list grows.
    return app.transfer.pendingServerList.back().get();
  }

 private:
  // Declared before the public members, so it is set before the constructor body replaces the
  // current clock.
  Clock* previousClock_ = &CurrentClock();

 public:
  TempDir dir;
  ManualClock clock;
  Profile profile{dir / "Fennel.ini"};
  ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, dir.path()}};
  ManualEventLoop loop{clock};
  FakePop pop;
  RecordingOwner owner{clock, pop};
  CPopSocket session{app, loop, owner, pop.Factory()};
};

}  // namespace fennel::test
